#include "cli/staged_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "cli/file_error.h"
#include "platform/retry.h"

namespace cli {
namespace {

using tonecrate::Error;
using tonecrate::Result;
using tonecrate::Status;

// 64 bits unlikely to repeat, for a name that is created exclusively all the same.
std::uint64_t RandomBits() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t state =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (std::hash<std::thread::id>{}(std::this_thread::get_id()) << 1) ^
      (counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
  // SplitMix64's finaliser spreads every input bit over the result.
  state = (state ^ (state >> 30)) * 0xBF58476D1CE4E5B9ull;
  state = (state ^ (state >> 27)) * 0x94D049BB133111EBull;
  return state ^ (state >> 31);
}

// What the system said of a call in `directory` that made or named a file, unless the directory
// was removed meanwhile: the system's words for that mislead ("Operation not permitted").
platform::SystemError InDirectory(const platform::OutputFiles::Directory& directory,
                                  platform::SystemError error) {
  if (!directory.WasRemoved()) return error;
  return {platform::SystemError::Kind::kOther, "the output directory was removed during the run"};
}

}  // namespace

// Gives `temporary_name_` one unlikely name after another until `claim` takes one: a taken name
// is someone else's file, and another is tried.
template <typename Claim>
auto StagedFile::ClaimTemporaryName(Claim claim) {
  decltype(claim()) claimed = platform::SystemError{};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_name_ = TemporaryFileName(directory_->owner(), RandomBits());
    claimed = platform::RetryInterrupted(claim);
    if (claimed || claimed.error().kind != platform::SystemError::Kind::kAlreadyExists) break;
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
    open_ = std::move(other.open_);
    unnamed_ = other.unnamed_;
    durable_ = other.durable_;
    temporary_name_ = std::exchange(other.temporary_name_, {});
    identity_ = other.identity_;
  }
  return *this;
}

StagedFile::~StagedFile() { Discard(); }

// An unnamed file goes with its last handle; a named one is removed.
void StagedFile::Discard() {
  if (!staged_) return;
  const platform::OutputFiles::Directory& directory = *directory_->opened();
  if (open_) (void)open_->Close();
  open_.reset();
  if (!temporary_name_.empty()) {
    (void)directory.Remove(temporary_name_);
    directory.ForgetTemporary(temporary_name_);
  }
  staged_ = false;
  temporary_name_.clear();
}

Result<StagedFile, StageFailure> StagedFile::Create(const OutputDirectory& directory,
                                                    std::string name, std::string path) {
  StagedFile staged(directory, std::move(name), std::move(path));
  if (!directory.opened()) {
    return StageFailure{FileSystemError("open", staged.path_, directory.opened().error())};
  }
  const platform::OutputFiles::Directory& opened = *directory.opened();
  platform::SystemResult<std::unique_ptr<platform::OutputFiles::WritableFile>> file =
      platform::RetryInterrupted([&] { return opened.CreateUnnamedFile(); });
  staged.unnamed_ = file.has_value();
  if (!file && file.error().kind == platform::SystemError::Kind::kUnsupported) {
    file = staged.ClaimTemporaryName(
        [&] { return opened.CreateTemporaryFile(staged.temporary_name_); });
  }
  if (!file) {
    return StageFailure{FileSystemError("open", staged.path_, InDirectory(opened, file.error()))};
  }
  staged.staged_ = true;
  staged.open_ = std::move(file).value();
  if (const platform::SystemResult<platform::FileIdentity> identity = staged.open_->Identify()) {
    staged.identity_ = *identity;
  }
  return staged;
}

Result<StagedFile, StageFailure> StagedFile::Stage(const OutputDirectory& directory,
                                                   std::string name, std::string path,
                                                   tonecrate::ByteView data) {
  Result<StagedFile, StageFailure> staged = Create(directory, std::move(name), std::move(path));
  if (!staged) return staged;
  if (Result<void, StageFailure> reserved = staged->Reserve(data.size()); !reserved) {
    return std::move(reserved).error();
  }
  if (Result<void, StageFailure> written = staged->Append(data); !written) {
    return std::move(written).error();
  }
  if (Result<void, StageFailure> finished = staged->Finish(); !finished) {
    return std::move(finished).error();
  }
  return staged;
}

Result<void, StageFailure> StagedFile::KeepAttributesOf(const std::string& name) {
  const platform::SystemResult<void> kept = platform::RetryInterrupted(
      [&] { return open_->CopyAttributes(*directory_->opened(), name); });
  if (!kept && kept.error().kind != platform::SystemError::Kind::kNotFound) {
    return StageFailure{FileSystemError("write", path_, kept.error())};
  }
  return {};
}

Result<void, StageFailure> StagedFile::Reserve(std::uint64_t size) {
  const platform::SystemResult<void> reserved =
      platform::RetryInterrupted([&] { return open_->Reserve(size); });
  if (!reserved && reserved.error().kind != platform::SystemError::Kind::kUnsupported) {
    return StageFailure{FileSystemError("write", path_, reserved.error())};
  }
  return {};
}

Result<void, StageFailure> StagedFile::Append(tonecrate::ByteView data) {
  const std::optional<platform::SystemError> write_error =
      platform::WriteEvery(data, [&](tonecrate::ByteView rest) { return open_->Write(rest); });
  if (write_error) {
    return StageFailure{FileSystemError("write", path_, *write_error),
                        write_error->kind == platform::SystemError::Kind::kBadAddress};
  }
  return {};
}

Result<void, StageFailure> StagedFile::AppendCopy(platform::Handle from, std::uint64_t offset,
                                                  tonecrate::ByteView bytes) {
  // A first call up to a page's end: the kernel copies whole pages faster, and the rest of
  // the range then starts on one.
  constexpr std::uint64_t kPage = 4096;
  std::uint64_t done = 0;
  while (done < bytes.size()) {
    std::size_t wanted = bytes.size() - static_cast<std::size_t>(done);
    if (done == 0 && offset % kPage != 0) {
      wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kPage - offset % kPage));
    }
    const platform::SystemResult<std::size_t> copied =
        platform::RetryInterrupted([&] { return open_->CopyFrom(from, offset + done, wanted); });
    if (!copied && copied.error().kind == platform::SystemError::Kind::kUnsupported) {
      return Append(bytes.subspan(static_cast<std::size_t>(done)));
    }
    if (!copied) return StageFailure{FileSystemError("write", path_, copied.error())};
    // The input ends before its bytes in memory do: it shrank.
    if (*copied == 0) return StageFailure{FileSystemError("write", path_, FileShrankError()), true};
    done += *copied;
  }
  return {};
}

Result<void, StageFailure> StagedFile::Finish() {
  if (durable_) {
    const platform::SystemResult<void> synced =
        platform::RetryInterrupted([&] { return open_->Sync(); });
    if (!synced && synced.error().kind != platform::SystemError::Kind::kUnsupported) {
      return StageFailure{FileSystemError("write", path_, synced.error())};
    }
  }
  // An unnamed file stays open until it has its name.
  if (unnamed_) return {};
  const platform::SystemResult<void> closed = open_->Close();
  if (!closed) return StageFailure{FileSystemError("close", path_, closed.error())};
  return {};
}

// Moves the staged file onto `name`, replacing what is there.
Status StagedFile::Replace(const std::string& name) {
  const platform::OutputFiles::Directory& directory = *directory_->opened();
  if (unnamed_) {
    // An unnamed file gets a temporary name first, which the move then takes away.
    const platform::SystemResult<void> linked =
        ClaimTemporaryName([&] { return open_->Link(directory, temporary_name_, true); });
    if (!linked) return FileSystemError("link", path_, InDirectory(directory, linked.error()));
    const platform::SystemResult<void> closed = open_->Close();
    if (!closed) return FileSystemError("close", path_, closed.error());
  }
  const platform::SystemResult<void> moved =
      platform::RetryInterrupted([&] { return directory.Rename(temporary_name_, name, true); });
  if (!moved) return FileSystemError("rename", path_, InDirectory(directory, moved.error()));
  directory.ForgetTemporary(temporary_name_);
  temporary_name_.clear();
  staged_ = false;
  return {};
}

Status StagedFile::Commit(const ReplaceCheck& may_replace) && {
  const platform::OutputFiles::Directory& directory = *directory_->opened();
  // The common case, a free name, takes one call, and never replaces anything.
  platform::SystemResult<void> placed = platform::SystemError{};
  if (unnamed_) {
    placed = platform::RetryInterrupted([&] { return open_->Link(directory, name_, false); });
    if (placed) {
      const platform::SystemResult<void> closed = open_->Close();
      staged_ = false;
      if (!closed) {
        // The data may not have reached the file: it goes, and the name is free as it was.
        (void)directory.Remove(name_);
        return FileSystemError("close", path_, closed.error());
      }
      return {};
    }
    if (placed.error().kind != platform::SystemError::Kind::kAlreadyExists) {
      return FileSystemError("link", path_, InDirectory(directory, placed.error()));
    }
  } else {
    placed =
        platform::RetryInterrupted([&] { return directory.Rename(temporary_name_, name_, false); });
    if (placed) {
      directory.ForgetTemporary(temporary_name_);
      temporary_name_.clear();
      staged_ = false;
      return {};
    }
    if (placed.error().kind != platform::SystemError::Kind::kAlreadyExists) {
      return FileSystemError("rename", path_, InDirectory(directory, placed.error()));
    }
  }
  // The name is taken: what is there is replaced, unless it must not be. What went meanwhile
  // leaves the name free for the replacing move.
  const platform::SystemResult<platform::OutputFiles::EntryInfo> existing =
      platform::RetryInterrupted([&] { return directory.InspectEntry(name_); });
  if (!existing && existing.error().kind != platform::SystemError::Kind::kNotFound) {
    return FileSystemError("open", path_, existing.error());
  }
  if (existing) {
    // Opening the file to write it would be refused.
    if (!existing->directory && !existing->writable) {
      return FileSystemError("open", path_, platform::PermissionDeniedError());
    }
    if (std::optional<tonecrate::Error> refused = may_replace(path_, existing->identity)) {
      return *refused;
    }
  }
  return Replace(name_);
}

// A directory there is refused by the system's rename.
Status StagedFile::CommitAs(const std::string& other) && { return Replace(other); }

}  // namespace cli
