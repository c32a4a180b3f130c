#include "cli/output_directory.h"

#include <utility>

#include "cli/file_error.h"
#include "cli/file_name.h"
#include "platform/retry.h"

namespace cli {
namespace {

using tonecrate::Status;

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
platform::SystemResult<void> MakeDirectoryIfMissing(platform::OutputFiles& files,
                                                    const std::string& path) {
  platform::SystemResult<void> made =
      platform::RetryInterrupted([&] { return files.MakeDirectory(path); });
  if (made || made.error().kind != platform::SystemError::Kind::kAlreadyExists) return made;
  const platform::SystemResult<platform::OutputFiles::PathKind> kind = files.QueryPath(path);
  if (kind && *kind == platform::OutputFiles::PathKind::kDirectory) return {};
  return made;
}

}  // namespace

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
  if (existing || existing.error().kind != platform::SystemError::Kind::kNotFound) return {};
  if (Status made = CreateDirectoryTree(files, path); !made) {
    return tonecrate::Error::Wrap("failed to create output directory: ", std::move(made).error());
  }
  return {};
}

OutputDirectory::OutputDirectory(platform::OutputFiles& files, const std::string& path)
    : files_(files),
      opened_(platform::RetryInterrupted([&] { return files.OpenDirectory(path); })) {}

}  // namespace cli
