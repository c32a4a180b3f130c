// The directories the programs write into, and the files they make there: directories made by
// path and held open, files made in them without a name or under a temporary one, then named.
#ifndef PLATFORM_OUTPUT_FILES_H_
#define PLATFORM_OUTPUT_FILES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/system_error.h"

namespace platform {

// An implementation only forwards each call to the system; the logic (write loops, retries,
// temporary names, directory trees, messages) lives above it, so that a test can put an
// in-memory file system with faults in its place. Every call may be made from any thread, and
// every call that takes a path or a name refuses one that holds a NUL byte with the system's
// invalid-argument error instead of cutting it short.
class OutputFiles {
 public:
  using File = OwnedHandle<OutputFiles>;
  enum class PathKind {
    kDirectory,
    kRegular,
    kPipe,
    kSocket,
    kCharacterDevice,
    kBlockDevice,
    kOther
  };
  class WritableFile;
  class DirectoryCalls;
  struct EntryInfo;
  // A directory held open: files are made, named and looked up by name in it, whatever
  // becomes of the path it was opened by. `path` is that path, for messages and for the
  // systems whose calls take whole paths. Its calls go to the seam that opened it (see
  // DirectoryCalls).
  struct Directory {
    File handle;
    std::string path;
    DirectoryCalls* calls = nullptr;

    SystemResult<std::unique_ptr<WritableFile>> CreateTemporaryFile(const std::string& name) const;
    SystemResult<std::unique_ptr<WritableFile>> CreateUnnamedFile() const;
    void ForgetTemporary(const std::string& name) const;
    SystemResult<void> Sync() const;
    SystemResult<std::optional<File>> Lock(const std::string& name, bool wait) const;
    SystemResult<void> Rename(const std::string& from, const std::string& to, bool replace) const;
    SystemResult<void> Remove(const std::string& name) const;
    SystemResult<EntryInfo> InspectEntry(const std::string& name) const;
    bool WasRemoved() const;
    SystemResult<std::vector<std::string>> ListNames() const;
  };
  // What is at a name in a directory, a link not followed.
  struct EntryInfo {
    FileIdentity identity;
    bool directory = false;
    // Whether the process may write to it; a link, which is replaced and never written
    // through, counts as writable.
    bool writable = true;
    // The names the file has in all, this one included (1 where the system cannot tell).
    std::uint64_t links = 1;
    // When its content or attributes last changed, in the system's own units: a file made since
    // under a number that another had has other times.
    std::int64_t changed = 0;
  };

  // A file made in a directory, open for writing, owned as leveldb's WritableFile is: closed
  // when it goes (its answer unheard) where Close has not said it first.
  class WritableFile {
   public:
    virtual ~WritableFile() = default;
    // Sets aside room on the disk for the file's first `size` bytes, its size unchanged, so
    // that the writes that follow neither run out of space nor scatter the file among others
    // being written. kUnsupported where the file system cannot.
    virtual SystemResult<void> Reserve(std::uint64_t size) = 0;
    virtual SystemResult<std::size_t> Write(std::span<const std::uint8_t> bytes) = 0;
    // Copies up to `size` bytes of the input file `from` (an InputFiles handle), from
    // `offset`, onto the end of what was written, in the kernel, without the bytes passing
    // through the process: how many it copied, 0 where `from` ends. kUnsupported where the
    // system or the file systems cannot, and the caller writes the bytes itself.
    virtual SystemResult<std::size_t> CopyFrom(Handle from, std::uint64_t offset,
                                               std::size_t size) = 0;
    // Which file it is.
    virtual SystemResult<FileIdentity> Identify() = 0;
    // Until it returns, what was written is on the disk, so that a power cut after a rename
    // cannot leave the name with a file whose bytes never got there.
    virtual SystemResult<void> Sync() = 0;
    // Gives it the permissions of the file named `name` in `directory`, and its owner and
    // group where the process may set them (nothing said where it may not). Nothing where the
    // system keeps no such attributes.
    virtual SystemResult<void> CopyAttributes(const Directory& directory,
                                              const std::string& name) = 0;
    // Gives a file made without a name (CreateUnnamedFile) the name `name` in `directory`;
    // kAlreadyExists when anything has that name. A `temporary` name goes as
    // CreateTemporaryFile's do.
    virtual SystemResult<void> Link(const Directory& directory, const std::string& name,
                                    bool temporary) = 0;
    // Closes it now, with the system's answer, which matters for a file just written; once.
    virtual SystemResult<void> Close() = 0;
  };

  virtual ~OutputFiles() = default;

  // The system's refusal of `path` before any call is made with it (a NUL byte; on Windows
  // bytes that are not UTF-8), or nothing.
  virtual SystemResult<void> CheckPath(const std::string& path) = 0;
  // Follows symbolic links; kNotFound when the path or a directory on the way does not exist.
  virtual SystemResult<PathKind> QueryPath(const std::string& path) = 0;
  // What the symbolic link at `path` points to, as it was written (relative to the link's
  // directory, or whole), or nothing where `path` is no link. kNotFound as QueryPath.
  virtual SystemResult<std::optional<std::string>> ReadLink(const std::string& path) = 0;
  // One directory with mode 0755 (before the file-creation mask); kAlreadyExists when the path
  // exists, kNotFound when its parent does not.
  virtual SystemResult<void> MakeDirectory(const std::string& path) = 0;
  // The directory at `path`, links followed, held until its handle closes. On Windows it can
  // be neither renamed nor removed meanwhile.
  virtual SystemResult<Directory> OpenDirectory(const std::string& path) = 0;

  // For File alone: the handles of directories and locks.
  virtual SystemResult<void> Close(Handle file) = 0;
};

// The calls on the names in a directory held open, which Directory forwards with itself: the
// second half of the seam, which an implementation of OutputFiles implements as well.
class OutputFiles::DirectoryCalls {
 public:
  virtual ~DirectoryCalls() = default;

  // A new file named `name` in `directory`, write-only, mode 0644 before the file-creation
  // mask, which a signal that ends the process (an interrupt, a termination, a hang-up; on
  // Windows Ctrl-C and the closing of the console) or a fault on a guarded mapping removes first,
  // until ForgetTemporary. kAlreadyExists when anything has that name, a symbolic link included:
  // a link is never followed.
  virtual SystemResult<std::unique_ptr<WritableFile>> CreateTemporaryFile(
      const Directory& directory, const std::string& name) = 0;
  // A new file without a name in `directory`, write-only, mode 0644 before the mask: closed
  // before WritableFile::Link names it, it is gone. kUnsupported where the system or the file
  // system has no such files.
  virtual SystemResult<std::unique_ptr<WritableFile>> CreateUnnamedFile(
      const Directory& directory) = 0;
  // The temporary name has been moved or removed: an ending process leaves it alone.
  virtual void ForgetTemporary(const Directory& directory, const std::string& name) = 0;
  // What WritableFile::Sync does for a file, for the directory's names: a rename in it, done
  // before, lasts. Nothing where the system or the file system has no such call, or keeps its
  // names safe on its own.
  virtual SystemResult<void> SyncDirectory(const Directory& directory) = 0;
  // An advisory lock on the file `name` in `directory`, held until the returned handle closes,
  // that every run of the programs takes before it replaces that file: the lock outlasts the
  // file's replacement under its name (a run that waited finds the new file). Nothing where
  // another process holds it and `wait` is false. kNotFound where there is no such file.
  virtual SystemResult<std::optional<File>> Lock(const Directory& directory,
                                                 const std::string& name, bool wait) = 0;
  // Moves the file named `from` in `directory` to the name `to` in one step. With `replace`,
  // whatever has that name but a directory is replaced (a link itself, not what it points to);
  // without, kAlreadyExists when anything has it.
  virtual SystemResult<void> Rename(const Directory& directory, const std::string& from,
                                    const std::string& to, bool replace) = 0;
  virtual SystemResult<void> Remove(const Directory& directory, const std::string& name) = 0;
  // kNotFound when nothing has the name.
  virtual SystemResult<EntryInfo> InspectEntry(const Directory& directory,
                                               const std::string& name) = 0;
  // Whether the directory was removed since it was opened: nothing can be made in it then.
  virtual bool WasRemoved(const Directory& directory) = 0;
  // The names of everything in the directory, "." and ".." left out, in no order.
  virtual SystemResult<std::vector<std::string>> ListNames(const Directory& directory) = 0;
};

inline SystemResult<std::unique_ptr<OutputFiles::WritableFile>>
OutputFiles::Directory::CreateTemporaryFile(const std::string& name) const {
  return calls->CreateTemporaryFile(*this, name);
}
inline SystemResult<std::unique_ptr<OutputFiles::WritableFile>>
OutputFiles::Directory::CreateUnnamedFile() const {
  return calls->CreateUnnamedFile(*this);
}
inline void OutputFiles::Directory::ForgetTemporary(const std::string& name) const {
  calls->ForgetTemporary(*this, name);
}
inline SystemResult<void> OutputFiles::Directory::Sync() const {
  return calls->SyncDirectory(*this);
}
inline SystemResult<std::optional<OutputFiles::File>> OutputFiles::Directory::Lock(
    const std::string& name, bool wait) const {
  return calls->Lock(*this, name, wait);
}
inline SystemResult<void> OutputFiles::Directory::Rename(const std::string& from,
                                                         const std::string& to,
                                                         bool replace) const {
  return calls->Rename(*this, from, to, replace);
}
inline SystemResult<void> OutputFiles::Directory::Remove(const std::string& name) const {
  return calls->Remove(*this, name);
}
inline SystemResult<OutputFiles::EntryInfo> OutputFiles::Directory::InspectEntry(
    const std::string& name) const {
  return calls->InspectEntry(*this, name);
}
inline bool OutputFiles::Directory::WasRemoved() const { return calls->WasRemoved(*this); }
inline SystemResult<std::vector<std::string>> OutputFiles::Directory::ListNames() const {
  return calls->ListNames(*this);
}

// The WritableFile of an implementation that keeps the calls on its files beside its others,
// each taking the file's handle (ReserveFile, WriteFile, CopyIntoFile, IdentifyFile, SyncFile,
// CopyAttributesOfFile, LinkFile, CloseFile): it forwards each call with the handle, and
// closes the file once.
template <typename System>
class HandleWritableFile final : public OutputFiles::WritableFile {
 public:
  HandleWritableFile(System& system, Handle handle) : system_(system), handle_(handle) {}
  HandleWritableFile(const HandleWritableFile&) = delete;
  HandleWritableFile& operator=(const HandleWritableFile&) = delete;
  ~HandleWritableFile() override { (void)Close(); }

  SystemResult<void> Reserve(std::uint64_t size) override {
    return system_.ReserveFile(handle_, size);
  }
  SystemResult<std::size_t> Write(std::span<const std::uint8_t> bytes) override {
    return system_.WriteFile(handle_, bytes);
  }
  SystemResult<std::size_t> CopyFrom(Handle from, std::uint64_t offset, std::size_t size) override {
    return system_.CopyIntoFile(handle_, from, offset, size);
  }
  SystemResult<FileIdentity> Identify() override { return system_.IdentifyFile(handle_); }
  SystemResult<void> Sync() override { return system_.SyncFile(handle_); }
  SystemResult<void> CopyAttributes(const OutputFiles::Directory& directory,
                                    const std::string& name) override {
    return system_.CopyAttributesOfFile(handle_, directory, name);
  }
  SystemResult<void> Link(const OutputFiles::Directory& directory, const std::string& name,
                          bool temporary) override {
    return system_.LinkFile(handle_, directory, name, temporary);
  }
  SystemResult<void> Close() override {
    if (closed_) return {};
    closed_ = true;
    return system_.CloseFile(handle_);
  }

 private:
  System& system_;
  Handle handle_;
  bool closed_ = false;
};

}  // namespace platform

#endif  // PLATFORM_OUTPUT_FILES_H_
