#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_guard.h"
#include "platform/system.h"
#include "posix_test_seams.h"

namespace platform {
namespace {

SystemError LastError() { return SystemErrorFromErrno(errno); }

bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

int AsDescriptor(Handle file) { return static_cast<int>(file); }

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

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

// The temporary files that an ending process removes: a fixed table, so that a signal handler
// can walk it. A slot is claimed by one thread; the handler reads its fields only after seeing
// it active, which is stored after them with release order.
enum SlotState : int { kFree, kClaimed, kActive };
struct TemporarySlot {
  std::atomic<int> state{kFree};
  int directory = -1;
  std::array<char, 64> name{};
};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");
// More than the files any run stages at once: two per writing thread or job.
std::array<TemporarySlot, 1024> temporary_files;

// A handler that ends the process sets `ending`, then waits until no thread is between marking
// a name and making its file, so that no file appears after the handler removed the marked
// ones. Both are sequentially consistent: a thread that starts a claim either sees `ending` or
// is seen by the handler.
std::atomic<bool> ending{false};
std::atomic<int> claims_in_progress{0};

// Called inside each claim; see SetClaimWindowHookForTesting.
std::atomic<void (*)()> claim_window_hook{nullptr};

// The signals whose handler removes the temporary files.
constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

// Holds the ending signals off the calling thread while it lives: a handler that ran on a
// thread in the middle of a claim would wait for that claim for ever. A signal that comes
// meanwhile is handled as the claim ends, on this thread or any other.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : kEndingSignals) sigaddset(&held, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

TemporarySlot* Mark(int directory, const std::string& name) {
  if (name.size() >= TemporarySlot{}.name.size()) return nullptr;
  for (TemporarySlot& slot : temporary_files) {
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) {
      continue;
    }
    slot.directory = directory;
    std::copy(name.begin(), name.end(), slot.name.begin());
    slot.name[name.size()] = '\0';
    slot.state.store(kActive, std::memory_order_release);
    return &slot;
  }
  return nullptr;
}

void Unmark(TemporarySlot& slot) {
  int expected = kActive;
  if (slot.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) {
    slot.state.store(kFree, std::memory_order_release);
  }
}

// Marks `name` in `directory` and calls `make()`, which makes a file of that name, as one step
// for an ending process.
template <typename Make>
auto ClaimMarked(int directory, const std::string& name, const Make& make) -> decltype(make()) {
  const EndingSignalsHeld held;
  claims_in_progress.fetch_add(1);
  const auto done = [] { claims_in_progress.fetch_sub(1); };
  if (void (*hook)() = claim_window_hook.load()) hook();
  if (ending.load()) {
    done();
    return SystemErrorFromErrno(ECANCELED);
  }
  TemporarySlot* slot = Mark(directory, name);
  auto made = make();
  if (!made && slot != nullptr) Unmark(*slot);
  done();
  return made;
}

void RemoveTemporaryFiles() {
  ending.store(true);
  // No claim is in progress on this thread: the ending signals are held off during one, and a
  // fault on a mapping cannot happen in one.
  while (claims_in_progress.load() > 0) ::sched_yield();
  for (const TemporarySlot& slot : temporary_files) {
    if (slot.state.load(std::memory_order_acquire) == kActive) {
      ::unlinkat(slot.directory, slot.name.data(), 0);
    }
  }
}

// Reading a mapped file that has shrunk raises SIGBUS, on whichever thread read it.
void OnBusError(int signal_number, siginfo_t* info, void*) {
  if (const InputFiles::FaultLines* lines = FaultLinesFor(info->si_addr)) {
    // Threads that read the same shrunk file fault together: the first ends the process, the
    // others wait for that.
    static std::atomic<bool> reported{false};
    if (reported.exchange(true)) {
      for (;;) ::pause();
    }
    RemoveTemporaryFiles();
    if (lines->output.empty() || !WriteWhole(STDOUT_FILENO, lines->output)) {
      WriteWhole(STDERR_FILENO, lines->error);
    }
    ::_exit(1);
  }
  // Not one of ours: the fault happens again on return, now with the default action.
  std::signal(signal_number, SIG_DFL);
}

// While steps that must be done whole run, an ending signal is kept here and acts as they end.
// The handler stores the signal before it looks whether signals are held, and a release lets go
// before it looks for a stored one: whichever looks last sees the other, and ends the process.
std::atomic<int> signal_holds{0};
std::atomic<int> held_signal{0};

// Ends the process as `signal_number` would have without the handler, after the temporary
// files are gone.
void EndBy(int signal_number) {
  RemoveTemporaryFiles();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// The signal is blocked while the handler runs: raised again, it acts as the handler returns.
void OnEndingSignal(int signal_number) {
  const int saved_errno = errno;
  held_signal.store(signal_number);
  if (signal_holds.load() == 0) {
    if (const int pending = held_signal.exchange(0); pending != 0) EndBy(pending);
  }
  errno = saved_errno;
}

void InstallBusErrorHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  (void)installed;
}

void InstallSignalHandlers() {
  for (const int signal_number : kEndingSignals) {
    struct sigaction previous {};
    // A signal that was ignored when the program started (nohup) stays ignored.
    if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
  // Past the size limit a write fails with EFBIG, which the program reports, rather than
  // ending it without a word.
  std::signal(SIGXFSZ, SIG_IGN);
}

class PosixSystem final : public InputFiles,
                          public OutputFiles,
                          public OutputFiles::DirectoryCalls,
                          public Terminal,
                          public Process {
 public:
  // A standard stream closed at the start would hand its number to the next file opened, and
  // the program's messages would land in that file; /dev/null takes the number instead, and
  // the stream keeps failing as closed.
  PosixSystem() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
      if (::open("/dev/null", O_RDWR) != fd) continue;
      if (fd == STDOUT_FILENO) output_closed_ = true;
      if (fd == STDERR_FILENO) error_closed_ = true;
    }
    // An unnamed file is named through its entry in /proc, which every process can reach.
    unnamed_files_ = ::access("/proc/self/fd", X_OK) == 0;
    InstallSignalHandlers();
  }

  SystemResult<void> CheckPath(const std::string& path) override {
    if (HoldsNul(path)) return SystemErrorFromErrno(EINVAL);
    return {};
  }

  SystemResult<InputFiles::File> Open(const std::string& path) override {
    if (HoldsNul(path)) return SystemErrorFromErrno(EINVAL);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LastError();
    return InputFiles::File(*this, fd);
  }

  SystemResult<InputFiles::File> OpenStandardInput() override {
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return LastError();
    return InputFiles::File(*this, fd);
  }

  SystemResult<FileIdentity> Identify(const std::string& path) override {
    if (HoldsNul(path)) return SystemErrorFromErrno(EINVAL);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return LastError();
    return IdentityOf(info);
  }

  SystemResult<std::uint64_t> SizeOf(const std::string& path) override {
    if (HoldsNul(path)) return SystemErrorFromErrno(EINVAL);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return LastError();
    return S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  }

  SystemResult<Directory> OpenDirectory(const std::string& path) override {
    if (HoldsNul(path)) return SystemErrorFromErrno(EINVAL);
      // A directory that may be written but not read can still hold the program's files.
#ifdef O_PATH
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return LastError();
    return Directory{OutputFiles::File(*this, fd), path, this};
  }

  std::unique_ptr<WritableFile> Writable(int fd) {
    return std::make_unique<HandleWritableFile<PosixSystem>>(*this, fd);
  }

  SystemResult<std::unique_ptr<WritableFile>> CreateTemporaryFile(
      const Directory& directory, const std::string& name) override {
    if (HoldsNul(name)) return SystemErrorFromErrno(EINVAL);
    const int fd = AsDescriptor(directory.handle.get());
    return ClaimMarked(fd, name, [&]() -> SystemResult<std::unique_ptr<WritableFile>> {
      const int file =
          ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (file < 0) return LastError();
      return Writable(file);
    });
  }

  SystemResult<std::unique_ptr<WritableFile>> CreateUnnamedFile(
      const Directory& directory) override {
    if (!unnamed_files_) return SystemError{SystemError::Kind::kUnsupported, "unsupported"};
    const int fd =
        ::openat(AsDescriptor(directory.handle.get()), ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
    if (fd >= 0) return Writable(fd);
    const int code = errno;
    SystemError error = SystemErrorFromErrno(code);
    // A file system without unnamed files refuses them in one of these ways.
    if (code == EOPNOTSUPP || code == EISDIR || code == EINVAL) {
      error.kind = SystemError::Kind::kUnsupported;
    }
    return error;
  }

  SystemResult<void> LinkFile(Handle file, const Directory& directory, const std::string& name,
                              bool temporary) {
    if (HoldsNul(name)) return SystemErrorFromErrno(EINVAL);
    const int fd = AsDescriptor(directory.handle.get());
    const auto link = [&]() -> SystemResult<void> {
      const std::string entry = "/proc/self/fd/" + std::to_string(AsDescriptor(file));
      if (::linkat(AT_FDCWD, entry.c_str(), fd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return LastError();
      }
      return {};
    };
    return temporary ? ClaimMarked(fd, name, link) : link();
  }

  void ForgetTemporary(const Directory& directory, const std::string& name) override {
    for (TemporarySlot& slot : temporary_files) {
      if (slot.state.load(std::memory_order_acquire) == kActive &&
          slot.directory == AsDescriptor(directory.handle.get()) && name == slot.name.data()) {
        Unmark(slot);
        return;
      }
    }
  }

  SystemResult<FileIdentity> IdentifyFile(Handle file) {
    struct stat info {};
    if (::fstat(AsDescriptor(file), &info) != 0) return LastError();
    return IdentityOf(info);
  }

  SystemResult<void> CopyAttributesOfFile(Handle file, const Directory& directory,
                                          const std::string& name) {
    if (HoldsNul(name)) return SystemErrorFromErrno(EINVAL);
    struct stat info {};
    if (::fstatat(AsDescriptor(directory.handle.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
        0) {
      return LastError();
    }
    const int fd = AsDescriptor(file);
    // The owner first, since a change of owner clears the set-user-ID and set-group-ID bits; a
    // process that may not give the file away may still give it one of its own groups.
    if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
      if (errno != EPERM && errno != EINVAL) return LastError();
      if (::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0 && errno != EPERM &&
          errno != EINVAL) {
        return LastError();
      }
    }
    if (::fchmod(fd, info.st_mode & 07777) != 0) return LastError();
    return {};
  }

  SystemResult<void> SyncFile(Handle file) {
    if (::fsync(AsDescriptor(file)) == 0) return {};
    SystemError error = LastError();
    if (errno == EINVAL || errno == EROFS) error.kind = SystemError::Kind::kUnsupported;
    return error;
  }

  SystemResult<void> SyncDirectory(const Directory& directory) override {
    // A directory held for its path only is opened again to be synced; one the process may
    // not read cannot be.
    const int fd =
        ::openat(AsDescriptor(directory.handle.get()), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      SystemError error = LastError();
      if (errno == EACCES || errno == EPERM) error.kind = SystemError::Kind::kUnsupported;
      return error;
    }
    const int synced = ::fsync(fd);
    const int code = errno;
    ::close(fd);
    if (synced == 0) return {};
    SystemError error = SystemErrorFromErrno(code);
    if (code == EINVAL || code == EROFS || code == EBADF)
      error.kind = SystemError::Kind::kUnsupported;
    return error;
  }

  SystemResult<std::optional<OutputFiles::File>> Lock(const Directory& directory,
                                                      const std::string& name, bool wait) override {
    if (HoldsNul(name)) return SystemErrorFromErrno(EINVAL);
    const int at = AsDescriptor(directory.handle.get());
    // A run that waited may find the file replaced under its name by the run it waited for:
    // it then locks the file that has the name now.
    for (;;) {
      const int fd = ::openat(at, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return LastError();
      OutputFiles::File file(*this, fd);
      if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno == EWOULDBLOCK) return std::optional<OutputFiles::File>();
        return LastError();
      }
      struct stat held {};
      struct stat named {};
      if (::fstat(fd, &held) != 0) return LastError();
      if (::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
      if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        return std::optional<OutputFiles::File>(std::move(file));
      }
    }
  }

  SystemResult<FileInfo> Inspect(Handle file) override {
    struct stat info {};
    if (::fstat(AsDescriptor(file), &info) != 0) return LastError();
    return FileInfo{S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size),
                    IdentityOf(info), Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
  }

  SystemResult<std::size_t> Read(Handle file, std::span<std::uint8_t> buffer) override {
    const ssize_t count = ::read(AsDescriptor(file), buffer.data(), buffer.size());
    if (count < 0) return LastError();
    return static_cast<std::size_t>(count);
  }

  SystemResult<std::size_t> ReadAt(Handle file, std::uint64_t offset,
                                   std::span<std::uint8_t> buffer) override {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return std::size_t{0};
    const ssize_t count =
        ::pread(AsDescriptor(file), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (count < 0) return LastError();
    return static_cast<std::size_t>(count);
  }

  SystemResult<void> ReserveFile(Handle file, std::uint64_t size) {
    if (size == 0) return {};
    if (size > static_cast<std::uint64_t>(INT64_MAX)) return SystemErrorFromErrno(EFBIG);
    if (::fallocate(AsDescriptor(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) {
      return {};
    }
    SystemError error = LastError();
    if (errno == EOPNOTSUPP || errno == ENOSYS) error.kind = SystemError::Kind::kUnsupported;
    return error;
  }

  SystemResult<std::size_t> CopyIntoFile(Handle file, Handle from, std::uint64_t offset,
                                         std::size_t size) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return std::size_t{0};
    auto at = static_cast<off64_t>(offset);
    const ssize_t copied =
        ::copy_file_range(AsDescriptor(from), &at, AsDescriptor(file), nullptr, size, 0);
    if (copied >= 0) return static_cast<std::size_t>(copied);
    SystemError error = LastError();
    // Systems, file systems and pairs of them that cannot copy so.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EBADF) {
      error.kind = SystemError::Kind::kUnsupported;
    }
    return error;
  }

  SystemResult<std::size_t> WriteFile(Handle file, std::span<const std::uint8_t> bytes) {
    const ssize_t count = ::write(AsDescriptor(file), bytes.data(), bytes.size());
    if (count < 0) return LastError();
    return static_cast<std::size_t>(count);
  }

  SystemResult<void> CloseFile(Handle file) { return Close(file); }

  SystemResult<void> Close(Handle file) override {
    if (::close(AsDescriptor(file)) != 0) return LastError();
    return {};
  }

  SystemResult<void> Rename(const Directory& directory, const std::string& from,
                            const std::string& to, bool replace) override {
    if (HoldsNul(from) || HoldsNul(to)) return SystemErrorFromErrno(EINVAL);
    const int fd = AsDescriptor(directory.handle.get());
    if (replace) {
      if (::renameat(fd, from.c_str(), fd, to.c_str()) != 0) return LastError();
      return {};
    }
    if (::renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return LastError();
    // A file system that cannot rename without replacing can still make a second name, which
    // never replaces anything.
    if (::linkat(fd, from.c_str(), fd, to.c_str(), 0) != 0) return LastError();
    ::unlinkat(fd, from.c_str(), 0);
    return {};
  }

  SystemResult<void> Remove(const Directory& directory, const std::string& name) override {
    if (HoldsNul(name)) return SystemErrorFromErrno(EINVAL);
    if (::unlinkat(AsDescriptor(directory.handle.get()), name.c_str(), 0) != 0) {
      return LastError();
    }
    return {};
  }

  SystemResult<EntryInfo> InspectEntry(const Directory& directory,
                                       const std::string& name) override {
    if (HoldsNul(name)) return SystemErrorFromErrno(EINVAL);
    const int fd = AsDescriptor(directory.handle.get());
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
    EntryInfo entry{IdentityOf(info), S_ISDIR(info.st_mode), true,
                    static_cast<std::uint64_t>(info.st_nlink), Nanoseconds(info.st_ctim)};
    // The process's own permissions decide, as they would for opening the file to write.
    if (!S_ISLNK(info.st_mode) && ::faccessat(fd, name.c_str(), W_OK, AT_EACCESS) != 0) {
      if (errno != EACCES && errno != EPERM && errno != EROFS) return LastError();
      entry.writable = false;
    }
    return entry;
  }

  bool WasRemoved(const Directory& directory) override {
    struct stat info {};
    return ::fstat(AsDescriptor(directory.handle.get()), &info) == 0 && info.st_nlink == 0;
  }

  SystemResult<std::vector<std::string>> ListNames(const Directory& directory) override {
    // A directory held for its path only is opened again to be read.
    const int fd =
        ::openat(AsDescriptor(directory.handle.get()), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
      const SystemError error = LastError();
      ::close(fd);
      return error;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const struct dirent* entry = ::readdir(stream)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    const int code = errno;
    ::closedir(stream);
    if (code != 0) return SystemErrorFromErrno(code);
    return names;
  }

  SystemResult<PathKind> QueryPath(const std::string& path) override {
    if (HoldsNul(path)) return SystemErrorFromErrno(EINVAL);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return LastError();
    if (S_ISDIR(info.st_mode)) return PathKind::kDirectory;
    if (S_ISREG(info.st_mode)) return PathKind::kRegular;
    if (S_ISFIFO(info.st_mode)) return PathKind::kPipe;
    if (S_ISSOCK(info.st_mode)) return PathKind::kSocket;
    if (S_ISCHR(info.st_mode)) return PathKind::kCharacterDevice;
    if (S_ISBLK(info.st_mode)) return PathKind::kBlockDevice;
    return PathKind::kOther;
  }

  SystemResult<std::optional<std::string>> ReadLink(const std::string& path) override {
    if (HoldsNul(path)) return SystemErrorFromErrno(EINVAL);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return LastError();
    if (!S_ISLNK(info.st_mode)) return std::optional<std::string>();
    // The size lstat gives may be 0 (in /proc) or stale: the buffer grows until it is room to
    // spare.
    std::string target(std::max<std::size_t>(static_cast<std::size_t>(info.st_size), 255) + 1,
                       '\0');
    for (;;) {
      const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
      if (length < 0) return LastError();
      if (static_cast<std::size_t>(length) < target.size()) {
        target.resize(static_cast<std::size_t>(length));
        return std::optional<std::string>(std::move(target));
      }
      target.resize(target.size() * 2);
    }
  }

  SystemResult<void> MakeDirectory(const std::string& path) override {
    if (HoldsNul(path)) return SystemErrorFromErrno(EINVAL);
    if (::mkdir(path.c_str(), 0755) != 0) return LastError();
    return {};
  }

  std::uint64_t MemoryForStreams() override {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    std::uint64_t most = pages > 0 && page_size > 0 ? static_cast<std::uint64_t>(pages) *
                                                          static_cast<std::uint64_t>(page_size) / 4
                                                    : std::uint64_t{1} << 30;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      most = std::min<std::uint64_t>(most, static_cast<std::uint64_t>(limit.rlim_cur) / 2);
    }
    return most;
  }

  SystemResult<MappedRegion> Map(Handle file, std::size_t size) override {
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, AsDescriptor(file), 0);
    if (mapped == MAP_FAILED) return LastError();
    return MappedRegion{static_cast<const std::uint8_t*>(mapped), size};
  }

  void Unmap(const MappedRegion& region) override {
    UnguardRegion(region.data);
    ::munmap(const_cast<std::uint8_t*>(region.data), region.size);
  }

  bool GuardMapping(const MappedRegion& region, FaultLines lines) override {
    InstallBusErrorHandler();
    return GuardRegion(region.data, region.size, std::move(lines));
  }

  SystemResult<std::size_t> WriteStream(Stream stream,
                                        std::span<const std::uint8_t> bytes) override {
    if (Closed(stream)) return SystemErrorFromErrno(EBADF);
    const ssize_t count = ::write(DescriptorOf(stream), bytes.data(), bytes.size());
    if (count < 0) return LastError();
    return static_cast<std::size_t>(count);
  }

  bool IsTerminal(Stream stream) override {
    return !Closed(stream) && ::isatty(DescriptorOf(stream)) == 1;
  }

  std::optional<FileIdentity> FileBehind(Stream stream) override {
    struct stat info {};
    if (Closed(stream) || ::fstat(DescriptorOf(stream), &info) != 0 || !S_ISREG(info.st_mode)) {
      return std::nullopt;
    }
    return IdentityOf(info);
  }

  unsigned ProcessorCount() override {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
      return static_cast<unsigned>(CPU_COUNT(&allowed));
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
  }

  std::uint64_t Id() override { return static_cast<std::uint64_t>(::getpid()); }

  bool IsRunning(std::uint64_t id) override {
    if (id == 0 || id > static_cast<std::uint64_t>(INT32_MAX)) return true;
    // A process of another user answers, but may not be signalled.
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
  }

  void HoldEndingSignals() override { signal_holds.fetch_add(1); }

  void ReleaseEndingSignals() override {
    if (signal_holds.fetch_sub(1) != 1) return;
    if (const int pending = held_signal.exchange(0); pending != 0) EndBy(pending);
  }

  bool OwnsConsoleWindow() override { return false; }
  void WaitForKeyPress() override {}

 private:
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

void SetClaimWindowHookForTesting(void (*hook)()) { claim_window_hook.store(hook); }

SystemError ReservedFileNameError() { return SystemErrorFromErrno(EINVAL); }

SystemError PermissionDeniedError() { return SystemErrorFromErrno(EACCES); }

System OperatingSystem() {
  static PosixSystem system;
  return {system, system, system, system};
}

}  // namespace platform
