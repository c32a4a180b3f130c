// The file system as the programs see it: whole files read or mapped, directories held open,
// files made by name in them. An implementation only forwards each call to the system; the
// logic (whole reads, write loops, retries, temporary names, directory trees, messages) lives
// above it, so that a test can put an in-memory file system with faults in its place.
#ifndef PLATFORM_FILE_SYSTEM_H_
#define PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/system_error.h"

namespace platform {

// Which file a path or a handle leads to: the device (on Windows the volume serial number) and
// the file's number on it (the inode, the file index).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// An open file.
using Handle = std::intptr_t;

// Every call may be made from any thread. Every call that takes a path or a name refuses one
// that holds a NUL byte with the system's invalid-argument error instead of cutting it short.
class FileSystem {
 public:
  struct FileInfo {
    bool regular = false;
    std::uint64_t size = 0;
    FileIdentity identity;
    // When the file's content or its attributes last changed, in the system's own units: a
    // file written to since has other times.
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    friend bool operator==(const FileInfo&, const FileInfo&) = default;
  };
  enum class PathKind { kDirectory, kOther };
  // What is at a name in a directory, a link not followed.
  struct EntryInfo {
    FileIdentity identity;
    bool directory = false;
    // Whether the process may write to it; a link, which is replaced and never written
    // through, counts as writable.
    bool writable = true;
  };
  // A directory held open: files are made, named and looked up by name in it, whatever
  // becomes of the path it was opened by. `path` is that path, for messages and for the
  // systems whose calls take whole paths.
  struct Directory {
    Handle handle = -1;
    std::string path;
  };
  struct MappedRegion {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
  };
  // What a fault on reading a mapped region writes before the process ends: `output` on
  // standard output, or `error` on standard error where that fails or `output` is empty.
  struct FaultLines {
    std::string output;
    std::string error;
    friend bool operator==(const FaultLines&, const FaultLines&) = default;
  };

  virtual ~FileSystem() = default;

  // The system's refusal of `path` before any call is made with it (a NUL byte; on Windows
  // bytes that are not UTF-8), or nothing.
  virtual SystemResult<void> CheckPath(const std::string& path) = 0;

  virtual SystemResult<Handle> OpenForReading(const std::string& path) = 0;
  // A handle of its own to the process's standard input, closed like any other.
  virtual SystemResult<Handle> OpenStandardInput() = 0;
  // The directory at `path`, links followed, held until CloseDirectory. On Windows it can be
  // neither renamed nor removed meanwhile.
  virtual SystemResult<Directory> OpenDirectory(const std::string& path) = 0;
  virtual void CloseDirectory(const Directory& directory) = 0;
  // A new file named `name` in `directory`, write-only, mode 0644 before the file-creation
  // mask, which a signal that ends the process (an interrupt, a termination, a hang-up; on
  // Windows Ctrl-C and the closing of the console) or a fault on a guarded mapping removes first,
  // until ForgetTemporary. kAlreadyExists when anything has that name, a symbolic link included:
  // a link is never followed.
  virtual SystemResult<Handle> CreateTemporaryFile(const Directory& directory,
                                                   const std::string& name) = 0;
  // A new file without a name in `directory`, write-only, mode 0644 before the mask: closed
  // before LinkUnnamedFile names it, it is gone. kUnsupported where the system or the file
  // system has no such files.
  virtual SystemResult<Handle> CreateUnnamedFile(const Directory& directory) = 0;
  // Gives the unnamed file a name; kAlreadyExists when anything has that name. A `temporary`
  // name goes as CreateTemporaryFile's do.
  virtual SystemResult<void> LinkUnnamedFile(Handle file, const Directory& directory,
                                             const std::string& name, bool temporary) = 0;
  // The temporary name has been moved or removed: an ending process leaves it alone.
  virtual void ForgetTemporary(const Directory& directory, const std::string& name) = 0;
  virtual SystemResult<FileInfo> Inspect(Handle file) = 0;
  // Zero bytes read means the end of the file.
  virtual SystemResult<std::size_t> Read(Handle file, std::span<std::uint8_t> buffer) = 0;
  virtual SystemResult<std::size_t> Write(Handle file, std::span<const std::uint8_t> bytes) = 0;
  virtual SystemResult<void> Close(Handle file) = 0;
  // Moves the file named `from` in `directory` to the name `to` in one step. With `replace`,
  // whatever has that name but a directory is replaced (a link itself, not what it points to);
  // without, kAlreadyExists when anything has it.
  virtual SystemResult<void> Rename(const Directory& directory, const std::string& from,
                                    const std::string& to, bool replace) = 0;
  virtual SystemResult<void> Remove(const Directory& directory, const std::string& name) = 0;
  // kNotFound when nothing has the name.
  virtual SystemResult<EntryInfo> InspectEntry(const Directory& directory,
                                               const std::string& name) = 0;
  // Follows symbolic links; kNotFound when the path or a directory on the way does not exist.
  virtual SystemResult<PathKind> QueryPath(const std::string& path) = 0;
  // One directory with mode 0755 (before the file-creation mask); kAlreadyExists when the path
  // exists, kNotFound when its parent does not.
  virtual SystemResult<void> MakeDirectory(const std::string& path) = 0;

  // The first `size` bytes of the file (not empty), mapped read-only; the mapping outlives the
  // handle. Fails where the file cannot be mapped, and the caller reads it instead.
  virtual SystemResult<MappedRegion> MapReadOnly(Handle file, std::size_t size) = 0;
  virtual void Unmap(const MappedRegion& region) = 0;
  // Until `region` is unmapped, a fault on reading it on any thread (its file shrank under the
  // mapping) writes `lines` and ends the process with status 1, instead of a crash. False when
  // no further region can be guarded.
  virtual bool GuardMapping(const MappedRegion& region, FaultLines lines) = 0;
};

}  // namespace platform

#endif  // PLATFORM_FILE_SYSTEM_H_
