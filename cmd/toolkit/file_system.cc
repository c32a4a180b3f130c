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

// An open file: mapped and guarded when `fault_lines` are given and the file can be, read
// otherwise. Returns whether `file` is now the mapping's to close.
Result<InputFile> ReadOpenFile(SystemCalls& system, SystemCalls::Handle file,
                               const std::string& path, SystemCalls::FaultLines* fault_lines,
                               bool& kept_open) {
  // Without a size (a pipe, a device) the buffer simply grows from nothing.
  const SystemResult<SystemCalls::FileInfo> info = system.Inspect(file);
  const bool regular = info && info->regular;
  const std::uint64_t size_hint = regular ? info->size : 0;
  const std::optional<FileIdentity> identity =
      regular ? std::optional(info->identity) : std::nullopt;
  // A mapping costs no copy and no fresh memory; the file stays open beside it, so that
  // whether it changed can be told.
  if (fault_lines != nullptr && size_hint > 0 && size_hint <= SIZE_MAX) {
    const SystemResult<SystemCalls::MappedRegion> mapped =
        system.MapReadOnly(file, static_cast<std::size_t>(size_hint));
    if (mapped) {
      if (system.GuardMapping(*mapped, std::move(*fault_lines))) {
        kept_open = true;
        return InputFile(system, *mapped, file, *info);
      }
      system.Unmap(*mapped);
    }
  }
  SystemResult<InputFile> content = ReadToEnd(system, file, size_hint, identity);
  if (!content) return FileSystemError("read", path, content.error());
  // A file written to while it was read may have given some old bytes and some new.
  if (regular) {
    const SystemResult<SystemCalls::FileInfo> after = system.Inspect(file);
    if (!after || *after != *info) return FileSystemError("read", path, FileChangedError());
  }
  return std::move(content).value();
}

Result<InputFile> ReadFile(SystemCalls& system, const std::string& path,
                           SystemCalls::FaultLines* fault_lines) {
  const SystemResult<SystemCalls::Handle> file =
      RetryInterrupted([&] { return system.OpenForReading(path); });
  if (!file) return FileSystemError("open", path, file.error());
  bool kept_open = false;
  Result<InputFile> content = ReadOpenFile(system, *file, path, fault_lines, kept_open);
  // Everything has been read by now, so a failing close loses nothing.
  if (!kept_open) (void)system.Close(*file);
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

}  // namespace

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Release();
    owned_ = std::move(other.owned_);
    system_ = std::exchange(other.system_, nullptr);
    mapping_ = std::exchange(other.mapping_, {});
    bytes_ = std::exchange(other.bytes_, {});
    identity_ = other.identity_;
    file_ = std::exchange(other.file_, std::nullopt);
    mapped_info_ = other.mapped_info_;
    kept_until_exit_ = other.kept_until_exit_;
  }
  return *this;
}

InputFile::~InputFile() { Release(); }

void InputFile::Release() {
  if (system_ != nullptr && !kept_until_exit_) {
    system_->Unmap(mapping_);
    (void)system_->Close(*file_);
  }
  system_ = nullptr;
  mapping_ = {};
  file_.reset();
  owned_.reset();
  bytes_ = {};
}

SystemResult<void> InputFile::CheckUnchanged() const {
  if (!file_) return {};
  const SystemResult<SystemCalls::FileInfo> now = system_->Inspect(*file_);
  if (!now) return now.error();
  if (*now != mapped_info_) return FileChangedError();
  return {};
}

SystemError FileShrankError() {
  return {SystemError::Kind::kOther, "file shrank while it was being read"};
}

SystemError FileChangedError() {
  return {SystemError::Kind::kOther, "file changed while it was being read"};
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
                               SystemCalls::FaultLines fault_lines) {
  return ReadFile(system, path, &fault_lines);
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

OutputDirectory OutputDirectory::Open(SystemCalls& system, const std::string& path) {
  return OutputDirectory(system, RetryInterrupted([&] { return system.OpenDirectory(path); }));
}

OutputDirectory::~OutputDirectory() {
  if (opened_ && *opened_) system_->CloseDirectory(**opened_);
}

// Gives `temporary_name_` one unlikely name after another until `claim` takes one: a taken name
// is someone else's file, and another is tried.
template <typename Claim>
auto StagedFile::ClaimTemporaryName(Claim claim) {
  decltype(claim()) claimed = SystemError{};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_name_ = TemporaryName();
    claimed = RetryInterrupted(claim);
    if (claimed || claimed.error().kind != SystemError::Kind::kAlreadyExists) break;
  }
  if (!claimed) temporary_name_.clear();
  return claimed;
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    directory_ = other.directory_;
    staged_ = std::exchange(other.staged_, false);
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
    unnamed_ = std::exchange(other.unnamed_, std::nullopt);
    temporary_name_ = std::exchange(other.temporary_name_, {});
  }
  return *this;
}

StagedFile::~StagedFile() { Discard(); }

// An unnamed file goes with its last handle; a named one is removed.
void StagedFile::Discard() {
  if (!staged_) return;
  SystemCalls& system = directory_->system();
  const SystemCalls::Directory& directory = *directory_->opened();
  if (unnamed_) (void)system.Close(*unnamed_);
  if (!temporary_name_.empty()) {
    (void)system.Remove(directory, temporary_name_);
    system.ForgetTemporary(directory, temporary_name_);
  }
  staged_ = false;
  unnamed_.reset();
  temporary_name_.clear();
}

Result<StagedFile, StageFailure> StagedFile::Stage(const OutputDirectory& directory,
                                                   std::string name, std::string path,
                                                   tonecrate::ByteView data) {
  StagedFile staged(directory, std::move(name), std::move(path));
  if (!directory.opened()) {
    return StageFailure{FileSystemError("open", staged.path_, directory.opened().error())};
  }
  SystemCalls& system = directory.system();
  const SystemCalls::Directory& opened = *directory.opened();
  SystemResult<SystemCalls::Handle> file =
      RetryInterrupted([&] { return system.CreateUnnamedFile(opened); });
  const bool unnamed = file.has_value();
  if (!file && file.error().kind == SystemError::Kind::kUnsupported) {
    file = staged.ClaimTemporaryName(
        [&] { return system.CreateTemporaryFile(opened, staged.temporary_name_); });
  }
  if (!file) return StageFailure{FileSystemError("open", staged.path_, file.error())};
  staged.staged_ = true;
  if (unnamed) staged.unnamed_ = *file;

  const std::optional<SystemError> write_error =
      WriteEvery(data, [&](tonecrate::ByteView rest) { return system.Write(*file, rest); });
  if (write_error) {
    if (!unnamed) (void)system.Close(*file);
    return StageFailure{FileSystemError("write", staged.path_, *write_error),
                        write_error->kind == SystemError::Kind::kBadAddress};
  }
  // An unnamed file stays open until it has its name.
  if (!unnamed) {
    const SystemResult<void> closed = system.Close(*file);
    if (!closed) return StageFailure{FileSystemError("close", staged.path_, closed.error())};
  }
  return staged;
}

// Moves the staged file onto its name, replacing what is there.
Status StagedFile::Replace() {
  SystemCalls& system = directory_->system();
  const SystemCalls::Directory& directory = *directory_->opened();
  if (unnamed_) {
    // An unnamed file gets a temporary name first, which the move then takes away.
    const SystemResult<void> linked = ClaimTemporaryName(
        [&] { return system.LinkUnnamedFile(*unnamed_, directory, temporary_name_, true); });
    if (!linked) return FileSystemError("link", path_, linked.error());
    const SystemResult<void> closed = system.Close(*unnamed_);
    unnamed_.reset();
    if (!closed) return FileSystemError("close", path_, closed.error());
  }
  const SystemResult<void> moved =
      RetryInterrupted([&] { return system.Rename(directory, temporary_name_, name_, true); });
  if (!moved) return FileSystemError("rename", path_, moved.error());
  system.ForgetTemporary(directory, temporary_name_);
  temporary_name_.clear();
  staged_ = false;
  return {};
}

Status StagedFile::Commit(const ReplaceCheck& may_replace) && {
  SystemCalls& system = directory_->system();
  const SystemCalls::Directory& directory = *directory_->opened();
  // The common case, a free name, takes one call, and never replaces anything.
  SystemResult<void> placed = SystemError{};
  if (unnamed_) {
    placed = RetryInterrupted(
        [&] { return system.LinkUnnamedFile(*unnamed_, directory, name_, false); });
    if (placed) {
      const SystemResult<void> closed = system.Close(*unnamed_);
      unnamed_.reset();
      staged_ = false;
      if (!closed) {
        // The data may not have reached the file: it goes, and the name is free as it was.
        (void)system.Remove(directory, name_);
        return FileSystemError("close", path_, closed.error());
      }
      return {};
    }
    if (placed.error().kind != SystemError::Kind::kAlreadyExists) {
      return FileSystemError("link", path_, placed.error());
    }
  } else {
    placed = RetryInterrupted(
        [&] { return system.Rename(directory, temporary_name_, name_, false); });
    if (placed) {
      system.ForgetTemporary(directory, temporary_name_);
      temporary_name_.clear();
      staged_ = false;
      return {};
    }
    if (placed.error().kind != SystemError::Kind::kAlreadyExists) {
      return FileSystemError("rename", path_, placed.error());
    }
  }
  // The name is taken: what is there is replaced, unless it must not be. What went meanwhile
  // leaves the name free for the replacing move.
  const SystemResult<SystemCalls::EntryInfo> existing =
      RetryInterrupted([&] { return system.InspectEntry(directory, name_); });
  if (!existing && existing.error().kind != SystemError::Kind::kNotFound) {
    return FileSystemError("open", path_, existing.error());
  }
  if (existing) {
    // Opening the file to write it would be refused.
    if (!existing->directory && !existing->writable) {
      return FileSystemError("open", path_, PermissionDeniedError());
    }
    if (std::optional<tonecrate::Error> refused = may_replace(path_, existing->identity)) {
      return *refused;
    }
  }
  return Replace();
}

}  // namespace toolkit
