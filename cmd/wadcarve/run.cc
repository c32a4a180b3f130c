#include "wadcarve/run.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tonecrate/vag.h"
#include "toolkit/file_system.h"
#include "wadcarve/extract.h"

namespace wadcarve {
namespace {

using tonecrate::Error;

// Reads the input at `path`, mapped and guarded where it can be: a file that shrinks under the
// mapping ends the run with the error of a read that fails, as `context` words it.
tonecrate::Result<Input> ReadInput(toolkit::SystemCalls& system, toolkit::Console& console,
                                   const std::string& path, std::string_view context,
                                   std::string_view role) {
  Input input{{}, std::string(context), std::string(role), path};
  const std::string fault_line = toolkit::ErrorLine(input.Shrunk());
  tonecrate::Result<toolkit::InputFile> file = toolkit::MapWholeFile(
      system, path,
      {console.Shown(toolkit::SystemCalls::Stream::kOutput, fault_line),
       console.Shown(toolkit::SystemCalls::Stream::kError, fault_line)});
  if (!file) return Error::Wrap(context, std::move(file).error());
  input.file = std::move(file).value();
  return input;
}

// Carves the WAD and lists or extracts its entries.
tonecrate::Status CarveAndOutput(const Options& options, const Input& wadData, const Input& dirData,
                                 toolkit::Console& console, toolkit::SystemCalls& system) {
  tonecrate::Result<std::vector<tonecrate::VAGEntry>> entries =
      tonecrate::ParseVAG(wadData.file.bytes(), dirData.file.bytes(), options.game,
                          [&console](std::string_view line) { console.Out(line); });
  if (!entries) return Error::Wrap("failed to parse VAG file: ", std::move(entries).error());
  // The scan read both files; the names are copies by now, the entries still views of the WAD.
  for (const Input* input : {&wadData, &dirData}) {
    if (tonecrate::Status unchanged = input->CheckUnchanged(); !unchanged) return unchanged;
  }

  if (!options.output.empty()) {
    return Extract(*entries, options.output, {&wadData, &dirData}, console, system);
  }

  std::string line;
  for (const tonecrate::VAGEntry& entry : *entries) {
    line.assign("VAG file named ").append(entry.Name).append(" found\n");
    console.Out(line);
  }
  console.Out("found " + std::to_string(entries->size()) + " VAG entries\n");
  return {};
}

}  // namespace

Error Input::Shrunk() const {
  return Error::Wrap(context, toolkit::FileSystemError("read", path, toolkit::FileShrankError()));
}

tonecrate::Status Input::CheckUnchanged() const {
  if (const toolkit::SystemResult<void> unchanged = file.CheckUnchanged(); !unchanged) {
    return Error::Wrap(context, toolkit::FileSystemError("read", path, unchanged.error()));
  }
  return {};
}

tonecrate::Status Run(const Options& options, toolkit::Console& console,
                      toolkit::SystemCalls& system) {
  tonecrate::Result<Input> wadData =
      ReadInput(system, console, options.wad, "failed to read WAD file: ", "WAD file");
  if (!wadData) return std::move(wadData).error();
  // Read for every game, although game 3 never uses the names.
  tonecrate::Result<Input> dirData =
      ReadInput(system, console, options.dict, "failed to read dict file: ", "dict file");
  if (!dirData) return std::move(dirData).error();
  const tonecrate::Status status = CarveAndOutput(options, *wadData, *dirData, console, system);
  // The program ends after the run, and its end unmaps the inputs far faster than an unmap,
  // which would interrupt every processor that the scan ran on.
  wadData->file.KeepMappedUntilExit();
  dirData->file.KeepMappedUntilExit();
  return status;
}

}  // namespace wadcarve
