#include "cli/input_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "cli/file_error.h"
#include "platform/retry.h"
#include "tonecrate/sound.h"

namespace cli {
namespace {

using tonecrate::Error;
using tonecrate::Result;

// Allocates without zero-filling and without throwing.
std::unique_ptr<std::uint8_t[]> Allocate(std::size_t size) {
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow)
                                             std::uint8_t[std::max<std::size_t>(size, 1)]);
}

platform::SystemError OutOfMemory() { return platform::SystemErrorFromErrno(ENOMEM); }

// A stream that goes on past what the process may hold of one.
platform::SystemError StreamTooLarge(std::uint64_t most) {
  return {platform::SystemError::Kind::kNoResource,
          "more than " + std::to_string(most >> 20) +
              " MiB come from it, more than this machine's memory takes of a stream read whole: "
              "give it as a file"};
}

// Reads until the end of the file into one buffer sized from `size_hint`; a file that turns
// out larger (or reports no size, like a pipe) grows the buffer as it goes. A stream, which
// has no size, is read as `bound` says.
platform::SystemResult<InputFile> ReadToEnd(platform::InputFiles& files, platform::Handle file,
                                            std::uint64_t size_hint,
                                            std::optional<platform::FileIdentity> identity,
                                            const StreamBound* bound) {
  if (size_hint > SIZE_MAX) return OutOfMemory();
  std::size_t capacity = static_cast<std::size_t>(size_hint);
  std::unique_ptr<std::uint8_t[]> buffer = Allocate(capacity);
  if (buffer == nullptr) return OutOfMemory();
  std::size_t size = 0;
  const std::uint64_t most = bound != nullptr ? files.MemoryForStreams() : UINT64_MAX;
  // Where the buffer is full, a small read tells the end of the file from a file that grew.
  std::array<std::uint8_t, 4096> probe;
  while (true) {
    if (bound != nullptr && bound->extent) {
      const std::optional<std::uint64_t> extent =
          bound->extent(tonecrate::ByteView(buffer.get(), size));
      if (extent && size >= *extent) {
        return InputFile(std::move(buffer), static_cast<std::size_t>(*extent), identity);
      }
    }
    if (size > most) return StreamTooLarge(most);
    const bool full = size == capacity;
    const std::span<std::uint8_t> target =
        full ? std::span<std::uint8_t>(probe) : std::span(buffer.get() + size, capacity - size);
    const platform::SystemResult<std::size_t> count =
        platform::RetryInterrupted([&] { return files.Read(file, target); });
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

// An open file: mapped and guarded when `fault_lines` are given and the file can be, the file
// then kept open with the mapping; read otherwise.
Result<InputFile> ReadOpenFile(platform::InputFiles& files, platform::InputFiles::File file,
                               const std::string& path,
                               platform::InputFiles::FaultLines* fault_lines,
                               const StreamBound& bound) {
  // Without a size (a pipe, a device) the buffer simply grows from nothing.
  const platform::SystemResult<platform::InputFiles::FileInfo> info = files.Inspect(file.get());
  const bool regular = info && info->regular;
  const std::uint64_t size_hint = regular ? info->size : 0;
  const std::optional<platform::FileIdentity> identity =
      regular ? std::optional(info->identity) : std::nullopt;
  // A mapping costs no copy and no fresh memory; the file stays open beside it, so that
  // whether it changed can be told.
  if (fault_lines != nullptr && size_hint > 0 && size_hint <= SIZE_MAX) {
    const platform::SystemResult<platform::InputFiles::MappedRegion> mapped =
        files.Map(file.get(), static_cast<std::size_t>(size_hint));
    if (mapped) {
      if (files.GuardMapping(*mapped, std::move(*fault_lines))) {
        return InputFile(files, *mapped, std::move(file), *info);
      }
      files.Unmap(*mapped);
    }
  }
  platform::SystemResult<InputFile> content =
      ReadToEnd(files, file.get(), size_hint, identity, regular ? nullptr : &bound);
  if (!content) return FileSystemError("read", path, content.error());
  // A file written to while it was read may have given some old bytes and some new.
  if (regular) {
    const platform::SystemResult<platform::InputFiles::FileInfo> after = files.Inspect(file.get());
    if (!after || *after != *info) return FileSystemError("read", path, FileChangedError());
  }
  return std::move(content).value();
}

// Everything has been read by the time the file closes, so a failing close loses nothing.
Result<InputFile> ReadFile(platform::InputFiles& files, const std::string& path,
                           platform::InputFiles::FaultLines* fault_lines,
                           const StreamBound& bound) {
  platform::SystemResult<platform::InputFiles::File> file =
      platform::RetryInterrupted([&] { return files.Open(path); });
  if (!file) return FileSystemError("open", path, file.error());
  return ReadOpenFile(files, std::move(file).value(), path, fault_lines, bound);
}

}  // namespace

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Release();
    owned_ = std::move(other.owned_);
    files_ = std::exchange(other.files_, nullptr);
    mapping_ = std::exchange(other.mapping_, {});
    bytes_ = std::exchange(other.bytes_, {});
    identity_ = other.identity_;
    file_ = std::move(other.file_);
    source_ = std::move(other.source_);
    stream_ = std::move(other.stream_);
    opened_info_ = other.opened_info_;
    kept_until_exit_ = other.kept_until_exit_;
  }
  return *this;
}

InputFile::~InputFile() { Release(); }

void InputFile::Release() {
  if (file_.is_open() && !kept_until_exit_) {
    files_->Unmap(mapping_);
    (void)file_.Close();
  }
  files_ = nullptr;
  mapping_ = {};
  source_.reset();
  stream_.reset();
  owned_.reset();
  bytes_ = {};
}

platform::SystemResult<void> InputFile::CheckUnchanged() const {
  if (!file_.is_open() && source_ == nullptr) return {};
  const platform::SystemResult<platform::InputFiles::FileInfo> now =
      files_->Inspect(source_ != nullptr ? source_->handle() : file_.get());
  if (!now) return now.error();
  if (*now != opened_info_) return FileChangedError();
  return {};
}

StreamBound VagFileBound() {
  return {[](tonecrate::ByteView read) -> std::optional<std::uint64_t> {
    // A head cut short by the read so far tells the extent only where no more can change it.
    const std::uint64_t extent = tonecrate::VAGReadExtent(
        read.first(std::min(read.size(), tonecrate::kVAGHeadSize)), UINT64_MAX);
    if (read.size() < tonecrate::kVAGHeadSize && extent > read.size() &&
        extent < tonecrate::kVAGHeadSize) {
      return std::nullopt;
    }
    return extent;
  }};
}

Result<InputFile> ReadWholeFile(platform::InputFiles& files, const std::string& path,
                                const StreamBound& bound) {
  return ReadFile(files, path, nullptr, bound);
}

Result<InputFile> ReadStandardInput(platform::InputFiles& files, const StreamBound& bound) {
  platform::SystemResult<platform::InputFiles::File> input = files.OpenStandardInput();
  if (!input) return FileSystemError("open", "stdin", input.error());
  return ReadOpenFile(files, std::move(input).value(), "stdin", nullptr, bound);
}

Result<InputFile> OpenForReadsAt(platform::InputFiles& files, const std::string& path,
                                 const StreamBound& bound) {
  platform::SystemResult<platform::InputFiles::File> file =
      platform::RetryInterrupted([&] { return files.Open(path); });
  if (!file) return FileSystemError("open", path, file.error());
  const platform::SystemResult<platform::InputFiles::FileInfo> info = files.Inspect(file->get());
  if (!info || !info->regular) {
    return ReadOpenFile(files, std::move(file).value(), path, nullptr, bound);
  }
  return InputFile(
      files, std::make_unique<FileSource>(files, std::move(file).value(), info->size, path), *info);
}

Result<InputFile> OpenForReadsAsItComes(platform::InputFiles& files, const std::string& path) {
  const bool standard_input = path == "-";
  const std::string name = standard_input ? "stdin" : path;
  platform::SystemResult<platform::InputFiles::File> file = platform::RetryInterrupted(
      [&] { return standard_input ? files.OpenStandardInput() : files.Open(path); });
  if (!file) return FileSystemError("open", name, file.error());
  const platform::SystemResult<platform::InputFiles::FileInfo> info = files.Inspect(file->get());
  if (!info) return FileSystemError("read", name, info.error());
  if (!info->regular) {
    return InputFile(std::make_unique<FileStream>(files, std::move(file).value(), name));
  }
  return InputFile(
      files, std::make_unique<FileSource>(files, std::move(file).value(), info->size, name), *info);
}

Result<std::size_t> FileStream::Read(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const platform::SystemResult<std::size_t> count =
        platform::RetryInterrupted([&] { return files_.Read(file_.get(), out.subspan(filled)); });
    if (!count) return FileSystemError("read", path_, count.error());
    if (*count == 0) break;
    filled += *count;
  }
  return filled;
}

tonecrate::Status FileSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const platform::SystemResult<std::size_t> count =
        platform::RetryInterrupted([&] { return files_.ReadAt(file_.get(), offset, out); });
    if (!count) return FileSystemError("read", path_, count.error());
    if (*count == 0) return FileSystemError("read", path_, FileShrankError());
    offset += *count;
    out = out.subspan(std::min(*count, out.size()));
  }
  return {};
}

Result<InputFile> MapWholeFile(platform::InputFiles& files, const std::string& path,
                               platform::InputFiles::FaultLines fault_lines,
                               const StreamBound& bound) {
  return ReadFile(files, path, &fault_lines, bound);
}

}  // namespace cli
