#include "run.h"

#include <string>
#include <utility>
#include <vector>

#include "cli/inputs.h"
#include "cli/report.h"
#include "extract.h"
#include "tonecrate/vag.h"

namespace wadcarve {
namespace {

// Carves the WAD and lists or extracts its entries.
tonecrate::Status CarveAndOutput(const Options& options, const cli::InputSet& inputs,
                                 const cli::Input& wadData, const cli::Input& dirData,
                                 cli::Console& console, const platform::System& system) {
  tonecrate::Result<std::vector<tonecrate::VAGEntry>> entries =
      tonecrate::ParseVAG(wadData.bytes(), dirData.bytes(), options.game,
                          [&console](std::string_view line) { console.Out(line); },
                          system.process.ProcessorCount());
  if (!entries) return cli::CarveFailure(std::move(entries).error());
  // The scan read both files; the names are copies by now, the entries still views of the WAD.
  if (tonecrate::Status unchanged = inputs.CheckUnchanged(); !unchanged) return unchanged;

  if (!options.output.empty()) {
    return Extract(*entries, options.output, inputs, wadData, console, system);
  }

  for (const tonecrate::VAGEntry& entry : *entries) console.Out(cli::ListedEntryLine(entry.Name));
  console.Out(cli::EntryCountLine(entries->size()));
  return {};
}

// `path` mapped, with the run's errors for it in the words of `role`.
tonecrate::Result<cli::Input> MapInput(const platform::System& system, const cli::Console& console,
                                       const std::string& path, const std::string& role) {
  const std::string context = "failed to read " + role + ": ";
  // The fault handler writes the line as it stands: it is shown as the console shows lines.
  const std::string fault_line = cli::ErrorLine(cli::Input::ShrunkError(context, path));
  return cli::Input::Map(system.inputs, path, context, "the " + role + " being read (" + path + ")",
                         {console.Shown(platform::Terminal::Stream::kOutput, fault_line),
                          console.Shown(platform::Terminal::Stream::kError, fault_line)});
}

}  // namespace

tonecrate::Status Run(const Options& options, cli::Console& console,
                      const platform::System& system) {
  cli::InputSet inputs;
  tonecrate::Result<cli::Input> wadData = MapInput(system, console, options.wad, "WAD file");
  if (!wadData) return std::move(wadData).error();
  // The dictionary is read for game 3 too, although game 3 never uses its names, so that a
  // dictionary that cannot be read fails every game alike.
  tonecrate::Result<cli::Input> dirData = MapInput(system, console, options.dict, "dict file");
  if (!dirData) return std::move(dirData).error();
  const cli::Input& wad = inputs.Add(std::move(wadData).value());
  const cli::Input& dict = inputs.Add(std::move(dirData).value());
  const tonecrate::Status status = CarveAndOutput(options, inputs, wad, dict, console, system);
  // The program ends after the run, and its end unmaps the inputs far faster than an unmap,
  // which would interrupt every processor that the scan ran on.
  inputs.KeepMappedUntilExit();
  return status;
}

}  // namespace wadcarve
