// Whole-file reads, directory trees and whole-file writes through temporary files, with errors
// in the shape "op path: description", the path exactly as the program was given it.
#ifndef TOOLKIT_FILE_SYSTEM_H_
#define TOOLKIT_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tonecrate/result.h"
#include "tonecrate/vag.h"
#include "toolkit/system_calls.h"

namespace toolkit {

// Calls `call` again for as long as it fails with kInterrupted. Every retry of the helpers is
// made here.
template <typename Call>
auto RetryInterrupted(Call call) {
  while (true) {
    auto result = call();
    if (result || result.error().kind != SystemError::Kind::kInterrupted) return result;
  }
}

// The whole content of an input file: mapped read-only, or read into memory.
class InputFile {
 public:
  InputFile() = default;
  InputFile(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size,
            std::optional<FileIdentity> identity)
      : owned_(std::move(bytes)), bytes_(owned_.get(), size), identity_(identity) {}
  InputFile(SystemCalls& system, SystemCalls::MappedRegion mapping,
            std::optional<FileIdentity> identity)
      : system_(&system),
        mapping_(mapping),
        bytes_(mapping.data, mapping.size),
        identity_(identity) {}
  InputFile(InputFile&& other) noexcept { *this = std::move(other); }
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  tonecrate::ByteView bytes() const { return bytes_; }
  // The file that was read, for a regular file (a pipe or a device is no file to protect).
  const std::optional<FileIdentity>& identity() const { return identity_; }
  bool mapped() const { return system_ != nullptr; }

 private:
  void Release();

  std::unique_ptr<std::uint8_t[]> owned_;
  SystemCalls* system_ = nullptr;  // set for a mapping
  SystemCalls::MappedRegion mapping_;
  tonecrate::ByteView bytes_;
  std::optional<FileIdentity> identity_;
};

// The cause reported when a mapped input shrinks while it is read.
SystemError FileShrankError();

tonecrate::Error FileSystemError(std::string_view operation, const std::string& path,
                                 const SystemError& cause);

// Opens, reads to the end into memory, and closes. A directory opens but fails on "read".
tonecrate::Result<InputFile> ReadWholeFile(SystemCalls& system, const std::string& path);

// The same, but a regular file is mapped instead of copied where it can be, and a fault on
// reading the mapping (the file shrank meanwhile) writes `fault_line` and ends the process with
// status 1. Where no further mapping can be guarded the file is read into memory.
tonecrate::Result<InputFile> MapWholeFile(SystemCalls& system, const std::string& path,
                                          std::string fault_line);

// Creates `path` and every missing parent, each with mode 0755 before the file-creation
// mask. A directory that already exists, or appears meanwhile, counts as success.
tonecrate::Status CreateDirectoryTree(SystemCalls& system, const std::string& path);

// What is at `path` itself now (a link is not followed), or nothing. A path that the system
// refuses fails as "open path: ...", the way writing to it would.
tonecrate::Result<std::optional<FileIdentity>> FileAt(SystemCalls& system, const std::string& path);

// A file written in full under a temporary name beside its own path, waiting to be moved onto
// it. Whatever sits at the path meanwhile (a file, a link, a FIFO, a device) is replaced by the
// move, never written through, and until then nothing at the path changes. Dropping the object
// without committing it removes the temporary file.
struct StageFailure;

class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(StagedFile&& other) noexcept { *this = std::move(other); }
  StagedFile& operator=(StagedFile&& other) noexcept;
  ~StagedFile();

  const std::string& path() const { return path_; }

 private:
  friend tonecrate::Result<StagedFile, StageFailure> StageFile(SystemCalls&, const std::string&,
                                                               tonecrate::ByteView);
  friend tonecrate::Status CommitStagedFile(StagedFile, bool);

  SystemCalls* system_ = nullptr;  // set while the temporary file exists
  std::string path_;
  std::string temporary_path_;
};

// Why staging a file failed: the error names the file's own path, never the temporary one.
struct StageFailure {
  tonecrate::Error error;
  // The data could not be read (a mapped input shrank under the write), so the failure is the
  // input's rather than the output's.
  bool data_unreadable = false;
};

// Writes `data` to a new temporary file in the directory of `path` (created exclusively, mode
// 0644 before the mask, links never followed), resuming after short and interrupted writes,
// and closes it. Any failure removes the temporary file. A failed close counts only when the
// writing succeeded.
tonecrate::Result<StagedFile, StageFailure> StageFile(SystemCalls& system, const std::string& path,
                                                      tonecrate::ByteView data);

// Moves the staged file onto its path: with `replace` whatever is there but a directory is
// replaced; without, a path that is taken fails with kAlreadyExists. A failed move removes the
// temporary file and leaves the path as it was.
tonecrate::Status CommitStagedFile(StagedFile staged, bool replace);

}  // namespace toolkit

#endif  // TOOLKIT_FILE_SYSTEM_H_
