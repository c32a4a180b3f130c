// Whole-file reads, directory trees and whole-file writes, with errors in the shape
// "op path: description", the path exactly as the program was given it.
#ifndef WADCARVE_FILE_SYSTEM_H_
#define WADCARVE_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <string>

#include "system_calls.h"
#include "tonecrate/result.h"
#include "tonecrate/vag.h"

namespace wadcarve {

// The whole content of an input file, owned.
class InputFile {
 public:
  InputFile() = default;
  InputFile(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size)
      : bytes_(std::move(bytes)), size_(size) {}

  tonecrate::ByteView bytes() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

tonecrate::Error FileSystemError(std::string_view operation, const std::string& path,
                                 const SystemError& cause);

// Opens, reads to the end and closes. A directory opens but fails on "read".
tonecrate::Result<InputFile> ReadWholeFile(SystemCalls& system, const std::string& path);

// Creates `path` and every missing parent, each with mode 0755 before the file-creation
// mask. A directory that already exists, or appears meanwhile, counts as success.
tonecrate::Status CreateDirectoryTree(SystemCalls& system, const std::string& path);

// Creates or truncates `path` and writes every byte of `data`, resuming after short and
// interrupted writes. A failed close fails the write only when the writing succeeded.
tonecrate::Status WriteWholeFile(SystemCalls& system, const std::string& path,
                                 tonecrate::ByteView data);

}  // namespace wadcarve

#endif  // WADCARVE_FILE_SYSTEM_H_
