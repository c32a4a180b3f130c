// The files the programs read: opened by path or as standard input, read in order or at an
// offset, or mapped.
#ifndef PLATFORM_INPUT_FILES_H_
#define PLATFORM_INPUT_FILES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/handle.h"
#include "platform/system_error.h"

namespace platform {

// An implementation only forwards each call to the system; the logic (whole reads, retries,
// messages) lives above it, so that a test can put an in-memory file system with faults in its
// place. Every call may be made from any thread, and every call that takes a path refuses one
// that holds a NUL byte with the system's invalid-argument error instead of cutting it short.
class InputFiles {
 public:
  using File = OwnedHandle<InputFiles>;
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

  virtual ~InputFiles() = default;

  virtual SystemResult<File> Open(const std::string& path) = 0;
  // A handle of its own to the process's standard input.
  virtual SystemResult<File> OpenStandardInput() = 0;
  // Which file `path` leads to, links followed, without opening it.
  virtual SystemResult<FileIdentity> Identify(const std::string& path) = 0;
  // The size of the regular file `path` leads to, without opening it; 0 for anything else.
  virtual SystemResult<std::uint64_t> SizeOf(const std::string& path) = 0;
  virtual SystemResult<FileInfo> Inspect(Handle file) = 0;
  // The next bytes. Zero bytes read means the end of the file.
  virtual SystemResult<std::size_t> Read(Handle file, std::span<std::uint8_t> buffer) = 0;
  // The bytes at `offset` of a regular file, whatever was read before. Zero bytes read means
  // that the file ends at or before `offset`.
  virtual SystemResult<std::size_t> ReadAt(Handle file, std::uint64_t offset,
                                           std::span<std::uint8_t> buffer) = 0;

  // The first `size` bytes of the file (not empty), mapped read-only; the mapping outlives the
  // handle. Fails where the file cannot be mapped, and the caller reads it instead.
  virtual SystemResult<MappedRegion> Map(Handle file, std::size_t size) = 0;
  virtual void Unmap(const MappedRegion& region) = 0;
  // Until `region` is unmapped, a fault on reading it on any thread (its file shrank under the
  // mapping) writes `lines` and ends the process with status 1, instead of a crash. False when
  // no further region can be guarded.
  virtual bool GuardMapping(const MappedRegion& region, FaultLines lines) = 0;

  // The most bytes of a stream (a pipe, a device: a file without a size) that the process
  // should hold to read it whole: a share of the machine's memory, and of the address space
  // it may use where that is limited, so that an endless stream is refused before the machine
  // runs short.
  virtual std::uint64_t MemoryForStreams() = 0;

  // For File alone.
  virtual SystemResult<void> Close(Handle file) = 0;
};

}  // namespace platform

#endif  // PLATFORM_INPUT_FILES_H_
