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
  // A mapping of the open `file`, which stays open with it, and what the file was when it
  // was mapped.
  InputFile(SystemCalls& system, SystemCalls::MappedRegion mapping, SystemCalls::Handle file,
            const SystemCalls::FileInfo& info)
      : system_(&system),
        mapping_(mapping),
        bytes_(mapping.data, mapping.size),
        identity_(info.identity),
        file_(file),
        mapped_info_(info) {}
  InputFile(InputFile&& other) noexcept { *this = std::move(other); }
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  tonecrate::ByteView bytes() const { return bytes_; }
  // The file that was read, for a regular file (a pipe or a device is no file to protect).
  const std::optional<FileIdentity>& identity() const { return identity_; }
  bool mapped() const { return file_.has_value(); }

  // Whether the bytes still are the file's: a mapping shows what the file holds now, so a
  // file written to, truncated or replaced since it was mapped fails with FileChangedError. A
  // file read into memory is a copy, and never fails.
  SystemResult<void> CheckUnchanged() const;

  // Lets go of a mapping without unmapping it: it stays, guarded, until the process ends. For
  // a program about to end, whose teardown unmaps far faster than an unmap of a large region
  // that threads on many processors have read.
  void KeepMappedUntilExit() { kept_until_exit_ = true; }

 private:
  void Release();

  std::unique_ptr<std::uint8_t[]> owned_;
  SystemCalls* system_ = nullptr;  // set for a mapping
  SystemCalls::MappedRegion mapping_;
  tonecrate::ByteView bytes_;
  std::optional<FileIdentity> identity_;
  std::optional<SystemCalls::Handle> file_;  // the mapped file, open
  SystemCalls::FileInfo mapped_info_;
  bool kept_until_exit_ = false;
};

// The cause reported when a mapped input shrinks while it is read.
SystemError FileShrankError();
// The cause reported when an input is written to, truncated or replaced while it is read.
SystemError FileChangedError();

tonecrate::Error FileSystemError(std::string_view operation, const std::string& path,
                                 const SystemError& cause);

// Opens, reads to the end into memory, and closes. A directory opens but fails on "read", and
// a file that changes while it is read fails with FileChangedError.
tonecrate::Result<InputFile> ReadWholeFile(SystemCalls& system, const std::string& path);

// The same, but a regular file is mapped instead of copied where it can be, and a fault on
// reading the mapping (the file shrank meanwhile) writes `fault_lines` and ends the process
// with status 1. Where no further mapping can be guarded the file is read into memory.
tonecrate::Result<InputFile> MapWholeFile(SystemCalls& system, const std::string& path,
                                          SystemCalls::FaultLines fault_lines);

// Creates `path` and every missing parent, each with mode 0755 before the file-creation
// mask. A directory that already exists, or appears meanwhile, counts as success.
tonecrate::Status CreateDirectoryTree(SystemCalls& system, const std::string& path);

// An output directory: created with CreateDirectoryTree only when nothing is at `path`;
// anything else there, or a failure to tell, is left for the writes into it to meet.
tonecrate::Status CreateMissingDirectory(SystemCalls& system, const std::string& path);

// A directory that files are written into, held open from its opening to its end: every file
// is made, named and looked up by its name in it, so that the directory renamed, removed or
// swapped for a link meanwhile changes nothing, and only a file's own name counts against the
// system's limit on the length of a path.
class OutputDirectory {
 public:
  // The directory at `path` (links followed, once, now). A failure to open it is kept: every
  // file staged in it fails with it, as a write there would.
  static OutputDirectory Open(SystemCalls& system, const std::string& path);
  OutputDirectory(OutputDirectory&& other) noexcept = default;
  OutputDirectory& operator=(OutputDirectory&& other) = delete;
  ~OutputDirectory();

  SystemCalls& system() const { return *system_; }
  // The open directory, or why it could not be opened.
  const SystemResult<SystemCalls::Directory>& opened() const { return *opened_; }

 private:
  OutputDirectory(SystemCalls& system, SystemResult<SystemCalls::Directory> opened)
      : system_(&system),
        opened_(std::make_unique<SystemResult<SystemCalls::Directory>>(std::move(opened))) {}

  SystemCalls* system_;
  // Held where it stays when the object moves: the system's temporary-file marks refer to it.
  std::unique_ptr<SystemResult<SystemCalls::Directory>> opened_;
};

// Why staging a file failed: the error names the file's own path, never a temporary one.
struct StageFailure {
  tonecrate::Error error;
  // The data could not be read (a mapped input shrank under the write), so the failure is the
  // input's rather than the output's.
  bool data_unreadable = false;
};

// Decides whether the file found at a staged file's path may be replaced: an error refuses.
using ReplaceCheck = std::function<std::optional<tonecrate::Error>(const std::string& path,
                                                                   const FileIdentity& existing)>;

// A file written in full, waiting to be given its name in an output directory: an unnamed file
// there where the file system has them, a file under a temporary name elsewhere. Either way
// nothing at the name changes until the file is committed, whatever is there then (a file, a
// link, a FIFO, a device) is replaced and never written through, a file the process may not
// write is refused as opening it would be, and a staged file dropped without being committed,
// or left by a signal that ends the process, leaves nothing behind. Its directory must outlive
// it.
class StagedFile {
 public:
  // Writes `data` to a new file in `directory` (unnamed, or under a temporary name created
  // exclusively; mode 0644 before the mask; links never followed), resuming after short and
  // interrupted writes, to be named `name`. Messages call it `path`. Any failure leaves
  // nothing behind; a failed close counts only when the writing succeeded.
  static tonecrate::Result<StagedFile, StageFailure> Stage(const OutputDirectory& directory,
                                                           std::string name, std::string path,
                                                           tonecrate::ByteView data);

  StagedFile(StagedFile&& other) noexcept { *this = std::move(other); }
  StagedFile& operator=(StagedFile&& other) noexcept;
  ~StagedFile();

  // Gives the file its name in one step, once. Where the name is taken, `may_replace` is asked
  // first; a directory there is an error. A failure leaves the name as it was and nothing else.
  tonecrate::Status Commit(const ReplaceCheck& may_replace) &&;

 private:
  StagedFile(const OutputDirectory& directory, std::string name, std::string path)
      : directory_(&directory), name_(std::move(name)), path_(std::move(path)) {}
  template <typename Claim>
  auto ClaimTemporaryName(Claim claim);
  tonecrate::Status Replace();
  void Discard();

  const OutputDirectory* directory_ = nullptr;
  bool staged_ = false;  // something is staged, to be removed unless committed
  std::string name_;
  std::string path_;
  std::optional<SystemCalls::Handle> unnamed_;  // the open unnamed file
  std::string temporary_name_;                  // the file's temporary name, if it has one
};

}  // namespace toolkit

#endif  // TOOLKIT_FILE_SYSTEM_H_
