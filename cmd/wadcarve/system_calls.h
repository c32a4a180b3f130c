// The operating-system calls that the file-system helpers are built on. The helpers hold the
// logic (whole reads, write loops, directory trees, error messages); an implementation of this
// interface only forwards to the system, so that a test can put faults in its place.
#ifndef WADCARVE_SYSTEM_CALLS_H_
#define WADCARVE_SYSTEM_CALLS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tonecrate/result.h"

namespace wadcarve {

// A failed system call: what kind of failure it was, as far as the callers care, and the
// system's own description of it.
struct SystemError {
  enum class Kind { kOther, kInterrupted, kNotFound, kAlreadyExists };
  Kind kind = Kind::kOther;
  std::string description;
};

template <typename T>
using SystemResult = tonecrate::Result<T, SystemError>;

class SystemCalls {
 public:
  using Handle = std::intptr_t;
  struct FileInfo {
    bool regular = false;
    std::uint64_t size = 0;
  };
  enum class PathKind { kDirectory, kOther };
  struct MappedRegion {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
  };

  virtual ~SystemCalls() = default;

  // Every call that takes a path refuses one that holds a NUL byte with the system's
  // invalid-argument error instead of cutting it short.
  virtual SystemResult<Handle> OpenForReading(const std::string& path) = 0;
  // Write-only; created with mode 0644 (before the file-creation mask) or truncated.
  virtual SystemResult<Handle> OpenForWriting(const std::string& path) = 0;
  virtual SystemResult<FileInfo> Inspect(Handle file) = 0;
  // Zero bytes read means the end of the file.
  virtual SystemResult<std::size_t> Read(Handle file, std::span<std::uint8_t> buffer) = 0;
  virtual SystemResult<std::size_t> Write(Handle file, std::span<const std::uint8_t> bytes) = 0;
  virtual SystemResult<void> Close(Handle file) = 0;
  // Follows symbolic links; kNotFound when the path or a directory on the way does not exist.
  virtual SystemResult<PathKind> QueryPath(const std::string& path) = 0;
  // One directory with mode 0755 (before the file-creation mask); kAlreadyExists when the path
  // exists, kNotFound when its parent does not.
  virtual SystemResult<void> MakeDirectory(const std::string& path) = 0;

  // The first `size` bytes of the file (not empty), mapped read-only; the mapping outlives the
  // handle. Fails where the file cannot be mapped, and the caller reads it instead.
  virtual SystemResult<MappedRegion> MapReadOnly(Handle file, std::size_t size) = 0;
  virtual void Unmap(const MappedRegion& region) = 0;
  // Until `region` is unmapped, a fault on reading it (its file shrank under the mapping) writes
  // `line` to standard output and ends the process with status 1, instead of a crash.
  virtual void EndProcessOnFault(const MappedRegion& region, std::string line) = 0;
};

// The calls of the system the program runs on.
SystemCalls& OperatingSystem();

}  // namespace wadcarve

#endif  // WADCARVE_SYSTEM_CALLS_H_
