#include "run.h"

#include "extract.h"
#include "file_system.h"
#include "tonecrate/vag.h"

namespace wadcarve {

using tonecrate::Error;

namespace {

// The line for a mapped input that shrinks while it is read; it ends the process then.
std::string ShrinkLine(std::string_view context, const std::string& path) {
  return ErrorLine(Error::Wrap(context, FileSystemError("read", path, FileShrankError())));
}

}  // namespace

tonecrate::Status Run(const Options& options, Console& console, SystemCalls& system) {
  tonecrate::Result<InputFile> wadData = ReadWholeFile(system, options.wad);
  if (!wadData) return Error::Wrap("failed to read WAD file: ", std::move(wadData).error());
  wadData->EndProcessOnFault(ShrinkLine("failed to read WAD file: ", options.wad));
  // Read for every game, although game 3 never uses the names.
  tonecrate::Result<InputFile> dirData = ReadWholeFile(system, options.dict);
  if (!dirData) return Error::Wrap("failed to read dict file: ", std::move(dirData).error());
  dirData->EndProcessOnFault(ShrinkLine("failed to read dict file: ", options.dict));

  tonecrate::Result<std::vector<tonecrate::VAGEntry>> entries =
      tonecrate::ParseVAG(wadData->bytes(), dirData->bytes(), options.game,
                          [&console](std::string_view line) { console.Out(line); });
  if (!entries) return Error::Wrap("failed to parse VAG file: ", std::move(entries).error());

  if (!options.output.empty()) return Extract(*entries, options.output, console, system);

  std::string line;
  for (const tonecrate::VAGEntry& entry : *entries) {
    line.assign("VAG file named ").append(entry.Name).append(" found\n");
    console.Out(line);
  }
  console.Out("found " + std::to_string(entries->size()) + " VAG entries\n");
  return {};
}

}  // namespace wadcarve
