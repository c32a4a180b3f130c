/*
 * Opens inputs in different ways (mapped, read at offsets, taken as they come, or read whole) and
 * ties each to its path, an error context and a description. The opening functions share one
 * route: a cli function yields an InputFile, a failure is wrapped in the context, and a success is
 * moved into the Input along with the strings. Those strings later word the errors of
 * CheckUnchanged and the refusals, which InputSet collects over its inputs, stopping at the first
 * one.
 */
#include "cli/inputs.h"

#include <utility>

#include "cli/file_error.h"

namespace cli {

using tonecrate::Error;
using tonecrate::Result;

Result<Input> Input::Map(platform::InputFiles& files, std::string path, std::string context,
                         std::string description, platform::InputFiles::FaultLines fault_lines,
                         const StreamBound& bound) {
  // MapWholeFile falls back to reading the file where it cannot map or guard it, so success here
  // does not mean the bytes are mapped.
  Result<InputFile> file = MapWholeFile(files, path, std::move(fault_lines), bound);
  if (!file) return Error::Wrap(context, std::move(file).error());
  return Input(std::move(file).value(), std::move(path), std::move(context),
               std::move(description));
}

Result<Input> Input::Open(platform::InputFiles& files, std::string path, std::string context,
                          std::string description, const StreamBound& bound) {
  // A regular file stays open for reads at offsets; a pipe or device is read into memory at once,
  // as far as the bound lets it.
  Result<InputFile> file = OpenForReadsAt(files, path, bound);
  if (!file) return Error::Wrap(context, std::move(file).error());
  return Input(std::move(file).value(), std::move(path), std::move(context),
               std::move(description));
}

Result<Input> Input::OpenAsItComes(platform::InputFiles& files, std::string path,
                                   std::string context, std::string description) {
  Result<InputFile> file = OpenForReadsAsItComes(files, path);
  if (!file) return Error::Wrap(context, std::move(file).error());
  // Renamed only after the opening, which takes "-" to mean standard input.
  if (path == "-") path = "stdin";
  return Input(std::move(file).value(), std::move(path), std::move(context),
               std::move(description));
}

Result<Input> Input::Read(platform::InputFiles& files, std::string path, std::string context,
                          std::string description, const StreamBound& bound) {
  Result<InputFile> file = ReadWholeFile(files, path, bound);
  if (!file) return Error::Wrap(context, std::move(file).error());
  return Input(std::move(file).value(), std::move(path), std::move(context),
               std::move(description));
}

Result<Input> Input::ReadStandardInput(platform::InputFiles& files, std::string context,
                                       std::string description, const StreamBound& bound) {
  // The cli:: is needed: inside this member the bare name would find Input::ReadStandardInput
  // itself.
  Result<InputFile> file = cli::ReadStandardInput(files, bound);
  if (!file) return Error::Wrap(context, std::move(file).error());
  return Input(std::move(file).value(), "stdin", std::move(context), std::move(description));
}

Error Input::ShrunkError(std::string_view context, const std::string& path) {
  return Error::Wrap(context, FileSystemError("read", path, FileShrankError()));
}

tonecrate::Status Input::CheckUnchanged() const {
  // Input held in memory or read as a stream passes without a look; a mapped file, or one read at
  // offsets, is inspected again and compared with what the opening saw.
  if (const platform::SystemResult<void> unchanged = file_.CheckUnchanged(); !unchanged) {
    return Error::Wrap(context_, FileSystemError("read", path_, unchanged.error()));
  }
  return {};
}

std::optional<Error> Input::Refusal(const std::string& path,
                                    const platform::FileIdentity& found) const {
  // Compared by identity, not by path, so another path to the same file is refused too. A pipe has
  // no identity, and an empty optional never equals `found`.
  if (file_.identity() != found) return std::nullopt;
  return Error(path + " is " + description_);
}

std::optional<Error> InputSet::Refusal(const std::string& path,
                                       const platform::FileIdentity& found) const {
  for (const Input& input : inputs_) {
    if (std::optional<Error> refused = input.Refusal(path, found)) return refused;
  }
  return std::nullopt;
}

tonecrate::Status InputSet::CheckUnchanged() const {
  for (const Input& input : inputs_) {
    if (tonecrate::Status unchanged = input.CheckUnchanged(); !unchanged) return unchanged;
  }
  return {};
}

void InputSet::KeepMappedUntilExit() {
  for (Input& input : inputs_) input.KeepMappedUntilExit();
}

}  // namespace cli
