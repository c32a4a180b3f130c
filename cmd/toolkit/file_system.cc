#include "toolkit/file_system.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <utility>

namespace toolkit {
namespace {

using tonecrate::Error;
using tonecrate::Result;
using tonecrate::Status;

// Allocates without zero-filling and without throwing.
std::unique_ptr<std::uint8_t[]> Allocate(std::size_t size) {
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow)
                                             std::uint8_t[std::max<std::size_t>(size, 1)]);
}

SystemError OutOfMemory() { return SystemErrorFromErrno(ENOMEM); }

// Reads until the end of the file into one buffer sized from `size_hint`; a file that turns
// out larger (or reports no size, like a pipe) grows the buffer as it goes.
SystemResult<InputFile> ReadToEnd(SystemCalls& system, SystemCalls::Handle file,
                                  std::uint64_t size_hint, std::optional<FileIdentity> identity) {
  if (size_hint > SIZE_MAX) return OutOfMemory();
  std::size_t capacity = static_cast<std::size_t>(size_hint);
  std::unique_ptr<std::uint8_t[]> buffer = Allocate(capacity);
  if (buffer == nullptr) return OutOfMemory();
  std::size_t size = 0;
  // Where the buffer is full, a small read tells the end of the file from a file that grew.
  std::array<std::uint8_t, 4096> probe;
  while (true) {
    const bool full = size == capacity;
    const std::span<std::uint8_t> target =
        full ? std::span<std::uint8_t>(probe) : std::span(buffer.get() + size, capacity - size);
    const SystemResult<std::size_t> count =
        RetryInterrupted([&] { return system.Read(file, target); });
    if (!count) return count.error();
    if (*count == 0) return InputFile(std::move(buffer), size, identity);
    if (!full) {
      size += *count;
      continue;
    }
    const std::size_t grown = std::max<std::size_t>(capacity * 2, 64 * 1024);
    if (grown < capacity) return OutOfMemory();
    std::unique_ptr<std::uint8_t[]> larger = Allocate(grown);
    if (larger == nullptr) return OutOfMemory();
    std::memcpy(larger.get(), buffer.get(), size);
    std::memcpy(larger.get() + size, probe.data(), *count);
    buffer = std::move(larger);
    capacity = grown;
    size += *count;
  }
}

// An open file: mapped and guarded when `fault_line` is given and the file can be, read
// otherwise.
Result<InputFile> ReadOpenFile(SystemCalls& system, SystemCalls::Handle file,
                               const std::string& path, std::string* fault_line) {
  // Without a size (a pipe, a device) the buffer simply grows from nothing.
  const SystemResult<SystemCalls::FileInfo> info = system.Inspect(file);
  const std::uint64_t size_hint = info && info->regular ? info->size : 0;
  const std::optional<FileIdentity> identity =
      info && info->regular ? std::optional(info->identity) : std::nullopt;
  // A mapping costs no copy and no fresh memory; it stays valid after the close.
  if (fault_line != nullptr && size_hint > 0 && size_hint <= SIZE_MAX) {
    const SystemResult<SystemCalls::MappedRegion> mapped =
        system.MapReadOnly(file, static_cast<std::size_t>(size_hint));
    if (mapped) {
      if (system.GuardMapping(*mapped, std::move(*fault_line))) {
        return InputFile(system, *mapped, identity);
      }
      system.Unmap(*mapped);
    }
  }
  SystemResult<InputFile> content = ReadToEnd(system, file, size_hint, identity);
  if (!content) return FileSystemError("read", path, content.error());
  return std::move(content).value();
}

Result<InputFile> ReadFile(SystemCalls& system, const std::string& path, std::string* fault_line) {
  const SystemResult<SystemCalls::Handle> file =
      RetryInterrupted([&] { return system.OpenForReading(path); });
  if (!file) return FileSystemError("open", path, file.error());
  Result<InputFile> content = ReadOpenFile(system, *file, path, fault_line);
  // Everything has been read or mapped by now, so a failing close loses nothing.
  (void)system.Close(*file);
  return content;
}

// The path with its last component removed, or empty when it has none above it.
std::string ParentOf(const std::string& path) {
  std::size_t end = path.find_last_not_of(kPathSeparators);
  if (end == std::string::npos) return {};
  const std::size_t separator = path.find_last_of(kPathSeparators, end);
  if (separator == std::string::npos) return {};
  end = path.find_last_not_of(kPathSeparators, separator);
  return end == std::string::npos ? path.substr(0, 1) : path.substr(0, end + 1);
}

// mkdir that treats a directory made meanwhile as success.
SystemResult<void> MakeDirectoryIfMissing(SystemCalls& system, const std::string& path) {
  SystemResult<void> made = RetryInterrupted([&] { return system.MakeDirectory(path); });
  if (made || made.error().kind != SystemError::Kind::kAlreadyExists) return made;
  const SystemResult<SystemCalls::PathKind> kind = system.QueryPath(path);
  if (kind && *kind == SystemCalls::PathKind::kDirectory) return {};
  return made;
}

// A name unlikely to be taken, for a file that is created exclusively all the same.
std::string TemporaryName() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t state =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (std::hash<std::thread::id>{}(std::this_thread::get_id()) << 1) ^
      (counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
  // SplitMix64's finaliser spreads every input bit over the name.
  state = (state ^ (state >> 30)) * 0xBF58476D1CE4E5B9ull;
  state = (state ^ (state >> 27)) * 0x94D049BB133111EBull;
  state ^= state >> 31;
  std::string name = ".tmp-";
  for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(state >> shift) & 15];
  return name;
}

// The part of `path` up to and with its last separator, or nothing.
std::string DirectoryPart(const std::string& path) {
  const std::size_t separator = path.find_last_of(kPathSeparators);
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Gives `temporary_path` name after unlikely name beside `path`, in the same directory so that
// a rename stays on one file system, until `claim` takes one: a taken name is someone else's
// file, and another is tried.
template <typename Claim>
auto ClaimTemporaryName(const std::string& path, std::string& temporary_path, Claim claim) {
  decltype(claim()) claimed = SystemError{};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_path = DirectoryPart(path) + TemporaryName();
    claimed = RetryInterrupted(claim);
    if (claimed || claimed.error().kind != SystemError::Kind::kAlreadyExists) break;
  }
  return claimed;
}

}  // namespace

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Release();
    owned_ = std::move(other.owned_);
    system_ = std::exchange(other.system_, nullptr);
    mapping_ = std::exchange(other.mapping_, {});
    bytes_ = std::exchange(other.bytes_, {});
    identity_ = other.identity_;
  }
  return *this;
}

InputFile::~InputFile() { Release(); }

void InputFile::Release() {
  if (system_ != nullptr) system_->Unmap(mapping_);
  system_ = nullptr;
  mapping_ = {};
  owned_.reset();
  bytes_ = {};
}

SystemError FileShrankError() {
  return {SystemError::Kind::kOther, "file shrank while it was being read"};
}

Error FileSystemError(std::string_view operation, const std::string& path,
                      const SystemError& cause) {
  std::string context(operation);
  context.append(" ").append(path).append(": ");
  const tonecrate::ErrorCode code = cause.kind == SystemError::Kind::kNoResource
                                        ? tonecrate::ErrorCode::kResourceExhausted
                                        : tonecrate::ErrorCode::kOther;
  return Error::Wrap(context, Error(cause.description, code));
}

Result<InputFile> ReadWholeFile(SystemCalls& system, const std::string& path) {
  return ReadFile(system, path, nullptr);
}

Result<InputFile> MapWholeFile(SystemCalls& system, const std::string& path,
                               std::string fault_line) {
  return ReadFile(system, path, &fault_line);
}

Status CreateDirectoryTree(SystemCalls& system, const std::string& path) {
  SystemResult<void> made = MakeDirectoryIfMissing(system, path);
  if (!made && made.error().kind == SystemError::Kind::kNotFound) {
    const std::string parent = ParentOf(path);
    if (!parent.empty() && parent != path) {
      if (Status status = CreateDirectoryTree(system, parent); !status) return status;
      made = MakeDirectoryIfMissing(system, path);
    }
  }
  if (!made) return FileSystemError("mkdir", path, made.error());
  return {};
}

Status CreateMissingDirectory(SystemCalls& system, const std::string& path) {
  const SystemResult<SystemCalls::PathKind> existing = system.QueryPath(path);
  if (existing || existing.error().kind != SystemError::Kind::kNotFound) return {};
  return CreateDirectoryTree(system, path);
}

Result<std::optional<FileIdentity>> FileAt(SystemCalls& system, const std::string& path) {
  const SystemResult<FileIdentity> identity =
      RetryInterrupted([&] { return system.IdentifyPath(path); });
  if (identity) return std::optional<FileIdentity>(*identity);
  if (identity.error().kind == SystemError::Kind::kNotFound) {
    return std::optional<FileIdentity>();
  }
  return FileSystemError("open", path, identity.error());
}

// The staged file's insides, for the two functions that make and commit it.
struct StagedFileAccess {
  static SystemCalls*& System(StagedFile& staged) { return staged.system_; }
  static std::string& Path(StagedFile& staged) { return staged.path_; }
  static std::optional<SystemCalls::Handle>& Unnamed(StagedFile& staged) { return staged.unnamed_; }
  static std::string& TemporaryPath(StagedFile& staged) { return staged.temporary_path_; }
};

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    system_ = std::exchange(other.system_, nullptr);
    path_ = std::move(other.path_);
    unnamed_ = std::exchange(other.unnamed_, std::nullopt);
    temporary_path_ = std::move(other.temporary_path_);
  }
  return *this;
}

StagedFile::~StagedFile() { Discard(); }

void StagedFile::Discard() {
  if (system_ == nullptr) return;
  // An unnamed file goes with its last handle; a named one is removed.
  if (unnamed_) {
    (void)system_->Close(*unnamed_);
  } else {
    (void)system_->Remove(temporary_path_);
  }
  system_ = nullptr;
  unnamed_.reset();
}

namespace {

using Access = StagedFileAccess;

// The directory that holds `path`, as the system takes it.
std::string DirectoryOf(const std::string& path) {
  const std::string directory = DirectoryPart(path);
  return directory.empty() ? "." : directory;
}

// Moves the staged file onto its path, replacing what is there.
Status ReplaceWithStagedFile(StagedFile& staged) {
  SystemCalls& system = *Access::System(staged);
  const std::string& path = Access::Path(staged);
  std::string& temporary_path = Access::TemporaryPath(staged);
  if (std::optional<SystemCalls::Handle>& unnamed = Access::Unnamed(staged)) {
    // An unnamed file gets a temporary name first, which the move then takes away.
    const SystemResult<void> linked = ClaimTemporaryName(
        path, temporary_path, [&] { return system.LinkUnnamedFile(*unnamed, temporary_path); });
    if (!linked) return FileSystemError("link", path, linked.error());
    const SystemResult<void> closed = system.Close(*unnamed);
    unnamed.reset();
    if (!closed) return FileSystemError("close", path, closed.error());
  }
  const SystemResult<void> moved =
      RetryInterrupted([&] { return system.Rename(temporary_path, path, true); });
  if (!moved) return FileSystemError("rename", path, moved.error());
  Access::System(staged) = nullptr;
  return {};
}

}  // namespace

Result<StagedFile, StageFailure> StageFile(SystemCalls& system, const std::string& path,
                                           tonecrate::ByteView data) {
  StagedFile staged;
  Access::Path(staged) = path;
  SystemResult<SystemCalls::Handle> file =
      RetryInterrupted([&] { return system.CreateUnnamedFile(DirectoryOf(path)); });
  const bool unnamed = file.has_value();
  if (!file && file.error().kind == SystemError::Kind::kUnsupported) {
    std::string& temporary_path = Access::TemporaryPath(staged);
    file = ClaimTemporaryName(path, temporary_path,
                              [&] { return system.CreateNewFile(temporary_path); });
  }
  if (!file) return StageFailure{FileSystemError("open", path, file.error())};
  Access::System(staged) = &system;
  if (unnamed) Access::Unnamed(staged) = *file;

  const std::optional<SystemError> write_error =
      WriteEvery(data, [&](tonecrate::ByteView rest) { return system.Write(*file, rest); });
  if (write_error) {
    if (!unnamed) (void)system.Close(*file);
    return StageFailure{FileSystemError("write", path, *write_error),
                        write_error->kind == SystemError::Kind::kBadAddress};
  }
  // An unnamed file stays open until it has its name.
  if (!unnamed) {
    const SystemResult<void> closed = system.Close(*file);
    if (!closed) return StageFailure{FileSystemError("close", path, closed.error())};
  }
  return staged;
}

Status CommitStagedFile(StagedFile staged, const ReplaceCheck& may_replace) {
  SystemCalls& system = *Access::System(staged);
  const std::string& path = Access::Path(staged);
  // The common case, a free path, takes one call, and never replaces anything.
  SystemResult<void> placed = SystemError{};
  if (std::optional<SystemCalls::Handle>& unnamed = Access::Unnamed(staged)) {
    placed = RetryInterrupted([&] { return system.LinkUnnamedFile(*unnamed, path); });
    if (placed) {
      const SystemResult<void> closed = system.Close(*unnamed);
      Access::System(staged) = nullptr;
      if (!closed) {
        // The data may not have reached the file: it goes, and the path is free as it was.
        (void)system.Remove(path);
        return FileSystemError("close", path, closed.error());
      }
      return {};
    }
    if (placed.error().kind != SystemError::Kind::kAlreadyExists) {
      return FileSystemError("link", path, placed.error());
    }
  } else {
    placed =
        RetryInterrupted([&] { return system.Rename(Access::TemporaryPath(staged), path, false); });
    if (placed) {
      Access::System(staged) = nullptr;
      return {};
    }
    if (placed.error().kind != SystemError::Kind::kAlreadyExists) {
      return FileSystemError("rename", path, placed.error());
    }
  }
  // The path is taken: what is there is replaced, unless it must not be.
  Result<std::optional<FileIdentity>> existing = FileAt(system, path);
  if (!existing) return std::move(existing).error();
  if (*existing) {
    if (std::optional<tonecrate::Error> refused = may_replace(path, **existing)) {
      return *refused;
    }
  }
  return ReplaceWithStagedFile(staged);
}

}  // namespace toolkit
