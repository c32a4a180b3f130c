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

// The whole content of an input file: mapped read-only where the file is a regular file that
// can be mapped, read into memory otherwise.
class InputFile {
 public:
  InputFile() = default;
  InputFile(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size)
      : owned_(std::move(bytes)), bytes_(owned_.get(), size) {}
  InputFile(SystemCalls& system, SystemCalls::MappedRegion mapping)
      : system_(&system), mapping_(mapping), bytes_(mapping.data, mapping.size) {}
  InputFile(InputFile&& other) noexcept { *this = std::move(other); }
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  tonecrate::ByteView bytes() const { return bytes_; }

  // For a mapped file, a read that faults because the file shrank prints `line` and ends the
  // process with status 1; a file in memory cannot fault.
  void EndProcessOnFault(std::string line) const;

 private:
  void Release();

  std::unique_ptr<std::uint8_t[]> owned_;
  SystemCalls* system_ = nullptr;  // set for a mapping
  SystemCalls::MappedRegion mapping_;
  tonecrate::ByteView bytes_;
};

// The cause reported when a mapped input shrinks while it is read.
SystemError FileShrankError();

tonecrate::Error FileSystemError(std::string_view operation, const std::string& path,
                                 const SystemError& cause);

// Opens, maps or reads to the end, and closes. A directory opens but fails on "read".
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
