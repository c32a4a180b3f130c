/*
 * Makes output directories and clears them of temporary files whose runs have died. The link
 * between runs is the file name: TemporaryFileName writes the program and process number into it,
 * and TemporaryFileProcess reads the number back, accepting only the form the first one writes.
 * RemoveDeadRunsFiles relies on that strictness to leave other programs' files alone, so the two
 * functions must change together.
 */
#include "cli/output_directory.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "cli/file_error.h"
#include "cli/file_name.h"
#include "platform/retry.h"

namespace cli {
namespace {

using tonecrate::Status;

// The path with its last component removed, or empty when it has none above it.
std::string ParentOf(const std::string& path) {
  // With "/" as separator, "a/b//" drops its trailing separators, finds the one before "b" and
  // gives "a"; "a" alone gives an empty string.
  std::size_t end = path.find_last_not_of(kPathSeparators);
  if (end == std::string::npos) return {};
  const std::size_t separator = path.find_last_of(kPathSeparators, end);
  if (separator == std::string::npos) return {};
  end = path.find_last_not_of(kPathSeparators, separator);
  // Only separators stand before the last component, as in "/a": the parent is the root, kept as
  // its first character.
  return end == std::string::npos ? path.substr(0, 1) : path.substr(0, end + 1);
}

// mkdir that treats a directory made meanwhile as success.
platform::SystemResult<void> MakeDirectoryIfMissing(platform::OutputFiles& files,
                                                    const std::string& path) {
  platform::SystemResult<void> made =
      platform::RetryInterrupted([&] { return files.MakeDirectory(path); });
  if (made || made.error().kind != platform::SystemError::Kind::kAlreadyExists) return made;
  // Something is there already, perhaps made by another run since. Only a directory counts as
  // success; a plain file keeps the original error.
  const platform::SystemResult<platform::OutputFiles::PathKind> kind = files.QueryPath(path);
  if (kind && *kind == platform::OutputFiles::PathKind::kDirectory) return {};
  return made;
}

}  // namespace

// Tries the whole path first and climbs only when a parent is missing. With just "a" present,
// "a/b/c" fails, the recursion makes "a/b", and the second try makes "a/b/c". A failure further up
// is returned as it is, naming the parent that could not be made.
Status CreateDirectoryTree(platform::OutputFiles& files, const std::string& path) {
  platform::SystemResult<void> made = MakeDirectoryIfMissing(files, path);
  if (!made && made.error().kind == platform::SystemError::Kind::kNotFound) {
    const std::string parent = ParentOf(path);
    if (!parent.empty() && parent != path) {
      if (Status status = CreateDirectoryTree(files, parent); !status) return status;
      made = MakeDirectoryIfMissing(files, path);
    }
  }
  if (!made) return FileSystemError("mkdir", path, made.error());
  return {};
}

Status CreateOutputDirectory(platform::OutputFiles& files, const std::string& path) {
  const platform::SystemResult<platform::OutputFiles::PathKind> existing = files.QueryPath(path);
  // Only a path reported as not found is created. Success therefore does not promise a directory:
  // a plain file at the path, or another query error, also returns here.
  if (existing || existing.error().kind != platform::SystemError::Kind::kNotFound) return {};
  if (Status made = CreateDirectoryTree(files, path); !made) {
    return tonecrate::Error::Wrap("failed to create output directory: ", std::move(made).error());
  }
  return {};
}

std::string TemporaryFileName(const TemporaryOwner& owner, std::uint64_t random) {
  std::string name = ".";
  name.append(owner.program).append("-").append(std::to_string(owner.process.Id())).append("-");
  // Highest four bits first, and always 16 digits: 1 becomes 0000000000000001.
  // TemporaryFileProcess rejects any other length.
  for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(random >> shift) & 15];
  return name + ".tmp";
}

std::optional<std::uint64_t> TemporaryFileProcess(std::string_view name) {
  constexpr std::string_view kEnd = ".tmp";
  constexpr std::size_t kRandomDigits = 16;
  if (!name.starts_with('.') || !name.ends_with(kEnd)) return std::nullopt;
  // A bare ".tmp" passes both tests above; the length then wraps round, substr yields "tmp", and
  // the missing dash rejects it.
  name = name.substr(1, name.size() - 1 - kEnd.size());
  // The program name ends at the first dash, so a name in kTemporaryOwners must not contain one.
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos ||
      std::find(std::begin(kTemporaryOwners), std::end(kTemporaryOwners), name.substr(0, dash)) ==
          std::end(kTemporaryOwners)) {
    return std::nullopt;
  }
  name.remove_prefix(dash + 1);
  // For "7-0123456789abcdef", 18 characters long, the dash is at 1, which leaves 18 - 1 - 1 = 16
  // random digits.
  const std::size_t second = name.find('-');
  if (second == std::string_view::npos || second == 0 || second > 20 ||
      name.size() - second - 1 != kRandomDigits) {
    return std::nullopt;
  }
  // The number as a run writes it: no leading zero, and no process is 0.
  if (name.front() == '0') return std::nullopt;
  std::uint64_t process = 0;
  for (const char digit : name.substr(0, second)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    process = process * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  for (const char digit : name.substr(second + 1)) {
    if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f'))) return std::nullopt;
  }
  return process;
}

// A failed opening is not reported here: the error stays in opened_, and RemoveDeadRunsFiles then
// does nothing.
OutputDirectory::OutputDirectory(platform::OutputFiles& files, const std::string& path,
                                 const TemporaryOwner& owner)
    : files_(files),
      owner_(owner),
      opened_(platform::RetryInterrupted([&] { return files.OpenDirectory(path); })) {}

void OutputDirectory::RemoveDeadRunsFiles() const {
  if (!opened_) return;
  const platform::SystemResult<std::vector<std::string>> names =
      platform::RetryInterrupted([&] { return opened_->ListNames(); });
  if (!names) return;
  platform::Process& process = owner_.process;
  for (const std::string& name : *names) {
    const std::optional<std::uint64_t> owner = TemporaryFileProcess(name);
    // A file goes only if its process is neither this one nor running. A number since taken by an
    // unrelated process keeps the file for now.
    if (!owner || *owner == process.Id() || process.IsRunning(*owner)) continue;
    const platform::SystemResult<platform::OutputFiles::EntryInfo> entry =
        opened_->InspectEntry(name);
    // The name alone does not tell a file from a directory, hence the inspection. A failed removal
    // is ignored, as the cleanup is no condition for the run's own work.
    if (entry && !entry->directory) (void)opened_->Remove(name);
  }
}

}  // namespace cli
