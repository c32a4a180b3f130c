#include "file_system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace wadcarve {
namespace {

using tonecrate::Error;
using tonecrate::Result;
using tonecrate::Status;

bool IsInterrupted(const SystemError& error) {
  return error.kind == SystemError::Kind::kInterrupted;
}

// Allocates without zero-filling and without throwing.
std::unique_ptr<std::uint8_t[]> Allocate(std::size_t size) {
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow)
                                             std::uint8_t[std::max<std::size_t>(size, 1)]);
}

SystemError OutOfMemory() { return {SystemError::Kind::kOther, std::strerror(ENOMEM)}; }

// Reads until the end of the file into one buffer sized from `size_hint`; a file that turns
// out larger (or reports no size, like a pipe) grows the buffer as it goes.
SystemResult<InputFile> ReadToEnd(SystemCalls& system, SystemCalls::Handle file,
                                  std::uint64_t size_hint) {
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
    const SystemResult<std::size_t> count = system.Read(file, target);
    if (!count) {
      if (IsInterrupted(count.error())) continue;
      return count.error();
    }
    if (*count == 0) return InputFile(std::move(buffer), size);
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

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
constexpr std::string_view kSeparators = "/";
#endif

// The path with its last component removed, or empty when it has none above it.
std::string ParentOf(const std::string& path) {
  std::size_t end = path.find_last_not_of(kSeparators);
  if (end == std::string::npos) return {};
  const std::size_t separator = path.find_last_of(kSeparators, end);
  if (separator == std::string::npos) return {};
  end = path.find_last_not_of(kSeparators, separator);
  return end == std::string::npos ? path.substr(0, 1) : path.substr(0, end + 1);
}

// mkdir that treats a directory made meanwhile as success.
SystemResult<void> MakeDirectoryIfMissing(SystemCalls& system, const std::string& path) {
  SystemResult<void> made = system.MakeDirectory(path);
  if (made || made.error().kind != SystemError::Kind::kAlreadyExists) return made;
  const SystemResult<SystemCalls::PathKind> kind = system.QueryPath(path);
  if (kind && *kind == SystemCalls::PathKind::kDirectory) return {};
  return made;
}

}  // namespace

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Release();
    owned_ = std::move(other.owned_);
    system_ = std::exchange(other.system_, nullptr);
    mapping_ = std::exchange(other.mapping_, {});
    bytes_ = std::exchange(other.bytes_, {});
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

void InputFile::EndProcessOnFault(std::string line) const {
  if (system_ != nullptr) system_->EndProcessOnFault(mapping_, std::move(line));
}

SystemError FileShrankError() {
  return {SystemError::Kind::kOther, "file shrank while it was being read"};
}

Error FileSystemError(std::string_view operation, const std::string& path,
                      const SystemError& cause) {
  std::string context(operation);
  context.append(" ").append(path).append(": ");
  return Error::Wrap(context, Error(cause.description));
}

Result<InputFile> ReadWholeFile(SystemCalls& system, const std::string& path) {
  const SystemResult<SystemCalls::Handle> file = system.OpenForReading(path);
  if (!file) return FileSystemError("open", path, file.error());
  // Without a size (a pipe, a device) the buffer simply grows from nothing.
  const SystemResult<SystemCalls::FileInfo> info = system.Inspect(*file);
  const std::uint64_t size_hint = info && info->regular ? info->size : 0;
  // A mapping costs no copy and no fresh memory; the mapping stays valid after the close.
  if (size_hint > 0 && size_hint <= SIZE_MAX) {
    const SystemResult<SystemCalls::MappedRegion> mapped =
        system.MapReadOnly(*file, static_cast<std::size_t>(size_hint));
    if (mapped) {
      (void)system.Close(*file);
      return InputFile(system, *mapped);
    }
  }
  SystemResult<InputFile> content = ReadToEnd(system, *file, size_hint);
  // Everything has been read by now, so a failing close loses nothing.
  (void)system.Close(*file);
  if (!content) return FileSystemError("read", path, content.error());
  return std::move(content).value();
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

Status WriteWholeFile(SystemCalls& system, const std::string& path, tonecrate::ByteView data) {
  const SystemResult<SystemCalls::Handle> file = system.OpenForWriting(path);
  if (!file) return FileSystemError("open", path, file.error());
  std::optional<SystemError> write_error;
  while (!data.empty()) {
    const SystemResult<std::size_t> count = system.Write(*file, data);
    if (!count) {
      if (IsInterrupted(count.error())) continue;
      write_error = count.error();
      break;
    }
    if (*count == 0) {
      // A write that takes nothing would never finish the file.
      write_error = SystemError{SystemError::Kind::kOther, "short write"};
      break;
    }
    data = data.subspan(std::min(*count, data.size()));
  }
  const SystemResult<void> closed = system.Close(*file);
  if (write_error) return FileSystemError("write", path, *write_error);
  if (!closed) return FileSystemError("close", path, closed.error());
  return {};
}

}  // namespace wadcarve
