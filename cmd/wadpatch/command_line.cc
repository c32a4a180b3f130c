#include "command_line.h"

#include <array>

#include "cli/gnu_options.h"
#include "cli/vag_options.h"

namespace wadpatch {
namespace {

using tonecrate::Error;
using tonecrate::Status;

// A row for a path the command takes: `member` of Options, which must not be empty.
template <std::string Options::*kMember>
constexpr OptionSpec PathOption(std::string_view name, std::string_view alias,
                                std::string_view value_name, std::string_view usage) {
  return {.name = name,
          .alias = alias,
          .value_name = value_name,
          .usage = usage,
          .take = [](Options& options, std::string_view value) -> Status {
            if (value.empty()) return Error("a file was expected");
            options.*kMember = value;
            return {};
          }};
}

constexpr std::array<OptionSpec, 12> kOptions = {{
    PathOption<&Options::wad>("wad", "w", "WAD", "the archive: a JAK VAGWAD file"),
    PathOption<&Options::dict>("dict", "d", "DIR", "its VAGDIR dictionary"),
    cli::GameOption<Options>("the JAK game the archive is from (1, 2 or 3)"),
    PathOption<&Options::output>("output", "o", "FILE", "write the patched archive to FILE"),
    PathOption<&Options::output_dict>("output-dict", "", "FILE",
                                      "write the dictionary to FILE, rewritten where\n"
                                      "pieces move"),
    {.name = "in-place",
     .usage = "replace the archive itself, and its dictionary where\nit changes",
     .take = [](Options& options, std::string_view) -> Status {
       options.in_place = true;
       return {};
     }},
    cli::ForceOption<Options>("replace output files that exist"),
    {.name = "no-loop",
     .usage = "no loop for a WAV file without one (else the\nreplaced sound's)",
     .take = [](Options& options, std::string_view) -> Status {
       options.no_loop = true;
       return {};
     }},
    cli::QualityOption<Options>(),
    {.name = "quiet",
     .alias = "q",
     .usage = "print no line for each sound replaced, errors only",
     .take = [](Options& options, std::string_view) -> Status {
       options.batch.quiet = true;
       return {};
     }},
    cli::HelpOption<Options>(),
    cli::VersionOption<Options>(),
}};

}  // namespace

std::span<const OptionSpec> CommandOptions() { return kOptions; }

CommandLine ParseCommandLine(std::span<const std::string> arguments) {
  CommandLine result;
  Options& options = result.options;
  const auto refuse = [&](std::string message) {
    result.action = Action::kUsageError;
    result.message = std::move(message);
    return result;
  };
  if (std::optional<std::string> error =
          cli::ReadGnuOptions(CommandOptions(), arguments, options, options.batch.files)) {
    return refuse(*error);
  }
  if (options.batch.help) {
    result.action = Action::kShowHelp;
    return result;
  }
  if (options.batch.version) {
    result.action = Action::kShowVersion;
    return result;
  }
  if (options.wad.empty()) return refuse("no archive (--wad=WAD)");
  if (options.dict.empty()) return refuse("no dictionary (--dict=DIR)");
  if (!options.game) return refuse("no game (--game=N)");
  if (options.batch.files.empty()) return refuse("no NAME=FILE");
  for (const std::string& operand : options.batch.files) {
    const std::size_t equals = operand.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == operand.size()) {
      return refuse("'" + operand + "' is no NAME=FILE");
    }
    options.replacements.push_back(
        {operand, operand.substr(0, equals), operand.substr(equals + 1)});
  }
  if (options.in_place && (!options.output.empty() || !options.output_dict.empty())) {
    return refuse(
        "'--in-place' writes over the archive and the dictionary: '--output' and "
        "'--output-dict' go without it");
  }
  if (!options.in_place && options.output.empty()) {
    return refuse("no output (--output=FILE, or --in-place)");
  }
  return result;
}

std::string HelpText() {
  return "Usage: " + std::string(kProgram) +
         " [OPTION]... --wad=WAD --dict=DIR --game=N NAME=FILE...\n"
         "Replace sounds of a JAK VAGWAD archive: each NAME=FILE puts FILE, a VAG file\n"
         "(in either byte order) or a WAV file (encoded for the archive), in the place\n"
         "of the entry NAME, as wadcarve lists it; its padding may be left out, and #N\n"
         "names the N-th entry. Every other byte stays as it was.\n"
         "\n" +
         cli::GnuOptionLines(CommandOptions()) +
         "\n"
         "FILE must have the rate and the channels of the sound it replaces. A file that\n"
         "fits the sound's slot goes there, zeros after it; a larger one moves the pieces\n"
         "after it, where the dictionary's fields tell where pieces lie, and rewrites\n"
         "them. Nothing is written unless every FILE fits, and the patched archive, which\n"
         "is scanned before it is written, carves as it should. Errors go to standard\n"
         "error.\n"
         "\n"
         "Exit status: 0 if the archive was patched, 1 if anything was refused or failed,\n"
         "2 if the command line was wrong.\n"
         "\n" +
         cli::BugReportLine();
}

}  // namespace wadpatch
