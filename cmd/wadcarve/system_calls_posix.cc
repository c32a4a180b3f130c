/*
 * Implements SystemCalls on POSIX, turning each failed call's errno into a SystemError. The object
 * itself holds no state; what is shared is process-wide, namely the SIGBUS handler and the guarded
 * regions that it looks up. A mapping is made by MapReadOnly, may be guarded by EndProcessOnFault,
 * and is released by Unmap, which lifts the guard first.
 */
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_guard.h"
#include "system_calls.h"

namespace wadcarve {
namespace {

// Codes without a case keep kOther, and only their description tells them apart.
SystemError ErrorFromErrno(int code) {
  SystemError error;
  switch (code) {
    case EINTR:
      error.kind = SystemError::Kind::kInterrupted;
      break;
    case ENOENT:
      error.kind = SystemError::Kind::kNotFound;
      break;
    case EEXIST:
      error.kind = SystemError::Kind::kAlreadyExists;
      break;
    default:
      break;
  }
  error.description = std::strerror(code);
  return error;
}

// Must run straight after the failed call, before anything else can overwrite errno.
SystemError LastError() { return ErrorFromErrno(errno); }

// c_str() would end at the first NUL, so the system would act on a shorter path than the caller
// gave.
bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Reading a mapped file that has shrunk raises SIGBUS.
void OnBusError(int signal_number, siginfo_t* info, void*) {
  if (const std::string* line = FaultLineFor(info->si_addr)) {
    const char* text = line->data();
    std::size_t left = line->size();
    while (left > 0) {
      const ssize_t written = ::write(STDOUT_FILENO, text, left);
      if (written < 0 && errno == EINTR) continue;
      // An output that takes no more bytes ends the loop, so the process still exits.
      if (written <= 0) break;
      text += written;
      left -= static_cast<std::size_t>(written);
    }
    ::_exit(1);
  }
  // Not one of ours: the fault happens again on return, now with the default action.
  std::signal(signal_number, SIG_DFL);
}

// The static initialiser runs sigaction once per process, however many regions are guarded.
void InstallBusErrorHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // SA_SIGINFO makes the system pass siginfo_t, whose si_addr identifies the faulting region.
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  (void)installed;
}

class PosixSystemCalls final : public SystemCalls {
 public:
  SystemResult<Handle> OpenForReading(const std::string& path) override {
    return Open(path, O_RDONLY);
  }

  SystemResult<Handle> OpenForWriting(const std::string& path) override {
    return Open(path, O_WRONLY | O_CREAT | O_TRUNC);
  }

  SystemResult<FileInfo> Inspect(Handle file) override {
    struct stat info {};
    if (::fstat(static_cast<int>(file), &info) != 0) return LastError();
    return FileInfo{S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
  }

  SystemResult<std::size_t> Read(Handle file, std::span<std::uint8_t> buffer) override {
    // May return fewer bytes than asked for. Unlike Open, an interrupted call is not retried here
    // but reported as kInterrupted, as in Write.
    const ssize_t count = ::read(static_cast<int>(file), buffer.data(), buffer.size());
    if (count < 0) return LastError();
    return static_cast<std::size_t>(count);
  }

  SystemResult<std::size_t> Write(Handle file, std::span<const std::uint8_t> bytes) override {
    const ssize_t count = ::write(static_cast<int>(file), bytes.data(), bytes.size());
    if (count < 0) return LastError();
    return static_cast<std::size_t>(count);
  }

  SystemResult<void> Close(Handle file) override {
    // Tried once: after an interrupted close the descriptor may already be free and reused, so a
    // second close could hit another file.
    if (::close(static_cast<int>(file)) != 0) return LastError();
    return {};
  }

  SystemResult<PathKind> QueryPath(const std::string& path) override {
    if (HoldsNul(path)) return ErrorFromErrno(EINVAL);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return LastError();
    return S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kOther;
  }

  SystemResult<void> MakeDirectory(const std::string& path) override {
    if (HoldsNul(path)) return ErrorFromErrno(EINVAL);
    if (::mkdir(path.c_str(), 0755) != 0) return LastError();
    return {};
  }

  SystemResult<MappedRegion> MapReadOnly(Handle file, std::size_t size) override {
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, static_cast<int>(file), 0);
    // mmap signals failure with MAP_FAILED, which is not a null pointer.
    if (mapped == MAP_FAILED) return LastError();
    return MappedRegion{static_cast<const std::uint8_t*>(mapped), size};
  }

  void Unmap(const MappedRegion& region) override {
    // The guard goes first: once unmapped, the addresses may be given to another mapping, whose
    // fault would then be reported with this region's line.
    UnguardRegion(region.data);
    ::munmap(const_cast<std::uint8_t*>(region.data), region.size);
  }

  void EndProcessOnFault(const MappedRegion& region, std::string line) override {
    InstallBusErrorHandler();
    GuardRegion(region.data, region.size, std::move(line));
  }

 private:
  static SystemResult<Handle> Open(const std::string& path, int flags) {
    if (HoldsNul(path)) return ErrorFromErrno(EINVAL);
    while (true) {
      // The mode counts only when O_CREAT is among the flags. O_CLOEXEC keeps the descriptor from
      // leaking into programs started through exec.
      const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
      if (fd >= 0) return Handle{fd};
      if (errno != EINTR) return LastError();
    }
  }
};

}  // namespace

SystemCalls& OperatingSystem() {
  // Built on the first call and shared by all callers, which get a reference and own nothing.
  static PosixSystemCalls system_calls;
  return system_calls;
}

}  // namespace wadcarve
