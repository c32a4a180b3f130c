/*
 * Carries out the SystemCalls interface with Linux and POSIX calls, through one object that
 * OperatingSystem makes on first use and shares with its callers. Most methods make one system
 * call and return its result or an error built from errno; short counts and interrupted reads and
 * writes are passed on, so callers must loop. Mapped files need more care: GuardMapping files a
 * region with the line to print, the SIGBUS handler looks up the faulting address and ends the
 * process with that line, and Unmap withdraws the guard before the memory goes.
 */
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/fault_guard.h"
#include "toolkit/system_calls.h"

namespace toolkit {
namespace {

// Call it straight after the failed call, before anything else can overwrite errno.
SystemError LastError() { return SystemErrorFromErrno(errno); }

// A std::string may hold a zero byte, but the system sees only what comes before it: "a\0b" would
// quietly act on "a". The methods that take a path refuse such a one with EINVAL.
bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

int AsDescriptor(SystemCalls::Handle file) { return static_cast<int>(file); }

// Inode numbers are unique only within one device, so it takes both to tell two files apart. Hard
// links to one file give equal identities.
FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Runs inside the signal handler, so it sticks to write, which may be called there, and allocates
// nothing. Interrupted writes are repeated; a count of zero is a failure, as it would otherwise
// loop forever.
bool WriteWhole(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// Reading a mapped file that has shrunk raises SIGBUS, on whichever thread read it.
void OnBusError(int signal_number, siginfo_t* info, void*) {
  // Null means that no guarded region holds the address. For a guarded one, standard error gets
  // the line only if standard output did not take it, and _exit ends the process without running
  // destructors or exit handlers, which must not run from a signal handler.
  if (const std::string* line = FaultLineFor(info->si_addr)) {
    if (!WriteWhole(STDOUT_FILENO, *line)) WriteWhole(STDERR_FILENO, *line);
    ::_exit(1);
  }
  // Not one of ours: the fault happens again on return, now with the default action.
  std::signal(signal_number, SIG_DFL);
}

void InstallBusErrorHandler() {
  // A local static is initialised once, even when several threads arrive together, so later calls
  // cost only a check.
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // Selects the three-argument handler; without it there is no siginfo_t to take the faulting
    // address from.
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  (void)installed;
}

class PosixSystemCalls final : public SystemCalls {
 public:
  // A standard stream closed at the start would hand its number to the next file opened, and
  // the program's messages would land in that file; /dev/null takes the number instead, and
  // the stream keeps failing as closed.
  PosixSystemCalls() {
    // The order matters: open returns the lowest free number, so going upwards gives each closed
    // stream its own number back.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
      if (::open("/dev/null", O_RDWR) != fd) continue;
      if (fd == STDOUT_FILENO) output_closed_ = true;
      if (fd == STDERR_FILENO) error_closed_ = true;
    }
    // An unnamed file is named through its entry in /proc, which every process can reach.
    unnamed_files_ = ::access("/proc/self/fd", X_OK) == 0;
  }

  SystemResult<void> CheckPath(const std::string& path) override {
    if (HoldsNul(path)) return SystemErrorFromErrno(EINVAL);
    return {};
  }

  SystemResult<Handle> OpenForReading(const std::string& path) override {
    return Open(path, O_RDONLY);
  }

  SystemResult<Handle> CreateNewFile(const std::string& path) override {
    return Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
  }

  SystemResult<Handle> CreateUnnamedFile(const std::string& directory) override {
    // The kind lets a caller tell "not available here" from a real failure and stage under a
    // temporary name instead.
    if (!unnamed_files_) return SystemError{SystemError::Kind::kUnsupported, "unsupported"};
    if (HoldsNul(directory)) return SystemErrorFromErrno(EINVAL);
    // O_EXCL is left out on purpose: with it, the file could never be given a name by linkat.
    const int fd = ::open(directory.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
    if (fd >= 0) return Handle{fd};
    // Kept because building the error may change errno, and the code is compared again below.
    const int code = errno;
    SystemError error = SystemErrorFromErrno(code);
    // A file system without unnamed files refuses them in one of these ways.
    if (code == EOPNOTSUPP || code == EISDIR || code == EINVAL) {
      error.kind = SystemError::Kind::kUnsupported;
    }
    return error;
  }

  SystemResult<void> LinkUnnamedFile(Handle file, const std::string& path) override {
    if (HoldsNul(path)) return SystemErrorFromErrno(EINVAL);
    const std::string entry = "/proc/self/fd/" + std::to_string(AsDescriptor(file));
    // The entry is a symbolic link, for handle 5 "/proc/self/fd/5"; the flag makes linkat follow
    // it to the file instead of linking the link. An existing `path` is not replaced but fails
    // with EEXIST.
    if (::linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return LastError();
    }
    return {};
  }

  SystemResult<FileInfo> Inspect(Handle file) override {
    struct stat info {};
    if (::fstat(AsDescriptor(file), &info) != 0) return LastError();
    return FileInfo{S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size),
                    IdentityOf(info)};
  }

  SystemResult<std::size_t> Read(Handle file, std::span<std::uint8_t> buffer) override {
    // One call only: the count may be smaller than the buffer, zero means the end, and an
    // interruption comes back as an error for the caller to repeat.
    const ssize_t count = ::read(AsDescriptor(file), buffer.data(), buffer.size());
    if (count < 0) return LastError();
    return static_cast<std::size_t>(count);
  }

  SystemResult<std::size_t> Write(Handle file, std::span<const std::uint8_t> bytes) override {
    const ssize_t count = ::write(AsDescriptor(file), bytes.data(), bytes.size());
    if (count < 0) return LastError();
    return static_cast<std::size_t>(count);
  }

  SystemResult<void> Close(Handle file) override {
    // Not repeated after an interruption: Linux has released the number by then, and another
    // thread may already have been given it.
    if (::close(AsDescriptor(file)) != 0) return LastError();
    return {};
  }

  SystemResult<void> Rename(const std::string& from, const std::string& to, bool replace) override {
    if (HoldsNul(from) || HoldsNul(to)) return SystemErrorFromErrno(EINVAL);
    if (replace) {
      if (::rename(from.c_str(), to.c_str()) != 0) return LastError();
      return {};
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return {};
    }
    // These two mean that the file system or the kernel lacks the flag. Other errors, such as
    // EEXIST for a taken path, are the answer itself and go back to the caller.
    if (errno != EINVAL && errno != ENOSYS) return LastError();
    // A file system that cannot rename without replacing can still make a second name, which
    // never replaces anything.
    if (::link(from.c_str(), to.c_str()) != 0) return LastError();
    ::unlink(from.c_str());
    return {};
  }

  SystemResult<void> Remove(const std::string& path) override {
    if (HoldsNul(path)) return SystemErrorFromErrno(EINVAL);
    if (::unlink(path.c_str()) != 0) return LastError();
    return {};
  }

  SystemResult<PathKind> QueryPath(const std::string& path) override {
    if (HoldsNul(path)) return SystemErrorFromErrno(EINVAL);
    struct stat info {};
    // Follows symbolic links, so a link to a directory counts as a directory. IdentifyPath uses
    // lstat instead and identifies the link itself.
    if (::stat(path.c_str(), &info) != 0) return LastError();
    return S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kOther;
  }

  SystemResult<FileIdentity> IdentifyPath(const std::string& path) override {
    if (HoldsNul(path)) return SystemErrorFromErrno(EINVAL);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return LastError();
    return IdentityOf(info);
  }

  SystemResult<void> MakeDirectory(const std::string& path) override {
    if (HoldsNul(path)) return SystemErrorFromErrno(EINVAL);
    if (::mkdir(path.c_str(), 0755) != 0) return LastError();
    return {};
  }

  SystemResult<MappedRegion> MapReadOnly(Handle file, std::size_t size) override {
    // `size` must not be zero, which mmap rejects with EINVAL. The mapping stays valid after the
    // file is closed.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, AsDescriptor(file), 0);
    if (mapped == MAP_FAILED) return LastError();
    return MappedRegion{static_cast<const std::uint8_t*>(mapped), size};
  }

  void Unmap(const MappedRegion& region) override {
    // Has to come first: once unmapped, the addresses can be given to another mapping at once, and
    // a fault there would be blamed on this file.
    UnguardRegion(region.data);
    ::munmap(const_cast<std::uint8_t*>(region.data), region.size);
  }

  bool GuardMapping(const MappedRegion& region, std::string line) override {
    // Installed before the region is filed, so a guarded region is not left waiting for its
    // handler.
    InstallBusErrorHandler();
    return GuardRegion(region.data, region.size, std::move(line));
  }

  SystemResult<std::size_t> WriteStream(Stream stream,
                                        std::span<const std::uint8_t> bytes) override {
    // The number now leads to /dev/null, where a write would succeed and the output would vanish
    // unnoticed.
    if (Closed(stream)) return SystemErrorFromErrno(EBADF);
    const ssize_t count = ::write(DescriptorOf(stream), bytes.data(), bytes.size());
    if (count < 0) return LastError();
    return static_cast<std::size_t>(count);
  }

  bool IsTerminal(Stream stream) override {
    return !Closed(stream) && ::isatty(DescriptorOf(stream)) == 1;
  }

  unsigned ProcessorCount() override {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Counts the processors this process may run on, not those of the machine: limited to 2 of 16,
    // it gives 2. The fallback may report 0 for unknown, hence the minimum of 1.
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
      return static_cast<unsigned>(CPU_COUNT(&allowed));
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
  }

  bool OwnsConsoleWindow() override { return false; }
  void WaitForKeyPress() override {}

 private:
  static SystemResult<Handle> Open(const std::string& path, int flags) {
    if (HoldsNul(path)) return SystemErrorFromErrno(EINVAL);
    // The mode counts only when the flags create a file, and the process's umask is taken off it.
    // O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return LastError();
    return Handle{fd};
  }

  static int DescriptorOf(Stream stream) {
    return stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
  }
  bool Closed(Stream stream) const {
    return stream == Stream::kOutput ? output_closed_ : error_closed_;
  }

  bool output_closed_ = false;
  bool error_closed_ = false;
  bool unnamed_files_ = false;
};

}  // namespace

SystemError ReservedFileNameError() { return SystemErrorFromErrno(EINVAL); }

SystemCalls& OperatingSystem() {
  // Its constructor claims the numbers of closed standard streams, so the first call has to come
  // before the program opens other files.
  static PosixSystemCalls system_calls;
  return system_calls;
}

}  // namespace toolkit
