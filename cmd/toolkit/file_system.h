// Whole-file reads, directory trees and whole-file writes through temporary files, with errors
// in the shape "op path: description", the path exactly as the program was given it.
#ifndef TOOLKIT_FILE_SYSTEM_H_
#define TOOLKIT_FILE_SYSTEM_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tonecrate/result.h"
#include "tonecrate/vag.h"
#include "toolkit/system_calls.h"

namespace toolkit {

// What separates the parts of a path on the system the program runs on.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "/\\";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

// Calls `call` again for as long as it fails with kInterrupted. Every retry of the helpers is
// made here.
template <typename Call>
auto RetryInterrupted(Call call) {
  while (true) {
    auto result = call();
    if (result || result.error().kind != SystemError::Kind::kInterrupted) return result;
  }
}

// Hands `bytes` to `write` (a call that takes a span and returns how much it took) until every
// byte is taken, resuming after short and interrupted writes. A call that takes nothing would
// never finish, and fails as a short write.
template <typename Write>
std::optional<SystemError> WriteEvery(std::span<const std::uint8_t> bytes, Write write) {
  while (!bytes.empty()) {
    const SystemResult<std::size_t> count = RetryInterrupted([&] { return write(bytes); });
    if (!count) return count.error();
    if (*count == 0) return SystemError{SystemError::Kind::kOther, "short write"};
    bytes = bytes.subspan(std::min(*count, bytes.size()));
  }
  return std::nullopt;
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

  // Lets go of a mapping without unmapping it: it stays, guarded, until the process ends. For
  // a program about to end, whose teardown unmaps far faster than an unmap of a large region
  // that threads on many processors have read.
  void KeepMappedUntilExit() { system_ = nullptr; }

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

// An output directory: created with CreateDirectoryTree only when nothing is at `path`;
// anything else there, or a failure to tell, is left for the writes into it to meet.
tonecrate::Status CreateMissingDirectory(SystemCalls& system, const std::string& path);

// What is at `path` itself now (a link is not followed), or nothing. A path that the system
// refuses fails as "open path: ...", the way writing to it would.
tonecrate::Result<std::optional<FileIdentity>> FileAt(SystemCalls& system, const std::string& path);

// A file written in full, waiting to be put at its path: an unnamed file in the path's
// directory where the file system has them, a file under a temporary name beside the path
// elsewhere. Either way nothing at the path changes until the file is committed, whatever is
// there then (a file, a link, a FIFO, a device) is replaced and never written through, and
// dropping the object without committing it leaves nothing behind.
class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(StagedFile&& other) noexcept { *this = std::move(other); }
  StagedFile& operator=(StagedFile&& other) noexcept;
  ~StagedFile();

 private:
  friend struct StagedFileAccess;
  void Discard();

  SystemCalls* system_ = nullptr;  // set while something is staged
  std::string path_;
  std::optional<SystemCalls::Handle> unnamed_;  // the open unnamed file
  std::string temporary_path_;                  // or the file's temporary name
};

// Why staging a file failed: the error names the file's own path, never a temporary one.
struct StageFailure {
  tonecrate::Error error;
  // The data could not be read (a mapped input shrank under the write), so the failure is the
  // input's rather than the output's.
  bool data_unreadable = false;
};

// Writes `data` to a new file in the directory of `path` (unnamed, or under a temporary name
// created exclusively; mode 0644 before the mask; links never followed), resuming after short
// and interrupted writes. Any failure leaves nothing behind. A failed close counts only when
// the writing succeeded.
tonecrate::Result<StagedFile, StageFailure> StageFile(SystemCalls& system, const std::string& path,
                                                      tonecrate::ByteView data);

// Decides whether the file found at a staged file's path may be replaced: an error refuses.
using ReplaceCheck = std::function<std::optional<tonecrate::Error>(const std::string& path,
                                                                   const FileIdentity& existing)>;

// Puts the staged file at its path in one step. Where the path is taken, `may_replace` is asked
// first; a directory there is an error. A failure leaves the path as it was and nothing else.
tonecrate::Status CommitStagedFile(StagedFile staged, const ReplaceCheck& may_replace);

}  // namespace toolkit

#endif  // TOOLKIT_FILE_SYSTEM_H_
