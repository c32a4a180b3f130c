/*
 * Turns wadpatch's arguments into a CommandLine: what to do, with which options, or the text of a
 * usage error. One table of option rows serves both the reader and the help screen, so a row added
 * there reaches both. A row's `take` checks its own value and stores it in Options, while rules
 * that join several options wait until ParseCommandLine has read the whole line. Operands gather
 * unsplit in options.batch.files and become replacements only after the required inputs are known
 * to be there.
 */
#include "command_line.h"

#include <algorithm>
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
  // The member is a template argument, so the lambda captures nothing and the row can stand in a
  // constexpr table.
  return {.name = name,
          .alias = alias,
          .value_name = value_name,
          .usage = usage,
          .take = [](Options& options, std::string_view value) -> Status {
            // ParseCommandLine takes an empty path for an option that was not given, so without
            // this `--output=` would pass for no --output at all.
            if (value.empty()) return Error("a file was expected");
            options.*kMember = value;
            return {};
          }};
}

// Splits the value two characters before its end: "2048le" gives the number 2048 and the order
// "le". options.field_unit is set only once both parts have passed, so a refused value leaves it
// as it was.
Status ReadFieldUnit(Options& options, std::string_view value) {
  std::string units;
  // The list in the message comes from the library's own units, so the two cannot drift apart.
  for (const std::uint32_t unit : tonecrate::kOffsetUnits) {
    units += (units.empty() ? "" : ", ") + std::to_string(unit);
  }
  const Error expected("a unit (" + units + ") and le or be was expected: 2048le, 16be");
  // One digit and two letters are the least that can be right. The check also keeps `value.size()
  // - 2` below from wrapping around for a shorter value.
  if (value.size() < 3) return expected;
  const std::string_view order = value.substr(value.size() - 2);
  std::uint64_t unit = 0;
  // The order of the tests matters: `unit` is looked up only after ReadWholeNumber has succeeded.
  // "8le" is well formed and still refused, because 8 is not among the units.
  if ((order != "le" && order != "be") ||
      !cli::ReadWholeNumber(value.substr(0, value.size() - 2), unit) ||
      std::find(tonecrate::kOffsetUnits.begin(), tonecrate::kOffsetUnits.end(), unit) ==
          tonecrate::kOffsetUnits.end()) {
    return expected;
  }
  // `unit` equals an entry of kOffsetUnits by now, so the cast to 32 bits loses nothing.
  options.field_unit = tonecrate::OffsetFields{
      static_cast<std::uint32_t>(unit),
      order == "le" ? tonecrate::ByteOrder::kLittleEndian : tonecrate::ByteOrder::kBigEndian};
  return {};
}

// The size is written out, so a row added or removed must change it too: with too many rows the
// array does not compile, and with too few an empty row is left at the end.
constexpr std::array<OptionSpec, 18> kOptions = {{
    PathOption<&Options::wad>("wad", "w", "WAD", "the archive: a JAK VAGWAD file"),
    PathOption<&Options::dict>("dict", "d", "DIR", "its VAGDIR dictionary"),
    cli::GameOption<Options>("the JAK game the archive is from (1, 2 or 3)"),
    PathOption<&Options::output>("output", "o", "FILE", "write the patched archive to FILE"),
    PathOption<&Options::output_dict>("output-dict", "", "FILE",
                                      "write the dictionary to FILE, rewritten where pieces "
                                      "move"),
    PathOption<&Options::from>("from", "", "FOLDER",
                               "replace each entry whose sound FOLDER's NAME.VAGp\n"
                               "or NAME.wav changes"),
    {.name = "strict",
     .usage = "with --from, a file of FOLDER that names no entry is\nan error",
     .take = [](Options& options, std::string_view) -> Status {
       // A flag's row has no `value_name`, and its `take` ignores the value it is handed. Giving
       // the flag twice changes nothing.
       options.strict = true;
       return {};
     }},
    {.name = "dry-run",
     .alias = "n",
     .usage = "say what would be replaced, and how, and write nothing",
     .take = [](Options& options, std::string_view) -> Status {
       options.dry_run = true;
       return {};
     }},
    {.name = "in-place",
     .usage = "replace the archive itself, and its dictionary where\nit changes",
     .take = [](Options& options, std::string_view) -> Status {
       options.in_place = true;
       return {};
     }},
    {.name = "field-unit",
     .value_name = "U",
     .usage = "read the dictionary's fields as offsets in U, a unit\n"
              "and byte order (2048le, the games', 16be, ...)",
     .take = ReadFieldUnit},
    cli::ForceOption<Options>("replace output files that exist"),
    cli::LoopOption<Options>(),
    cli::CrossfadeOption<Options>(),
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

// The span views a table with static storage, so it stays valid for the whole run.
std::span<const OptionSpec> CommandOptions() { return kOptions; }

// The inverse of ReadFieldUnit: a unit of 16 in big-endian order gives "16be", which --field-unit
// reads back to the same fields.
std::string FieldUnitText(const tonecrate::OffsetFields& fields) {
  return std::to_string(fields.unit) +
         (fields.order == tonecrate::ByteOrder::kLittleEndian ? "le" : "be");
}

// The first check that fails decides the message, so a line with several mistakes reports one of
// them. A refusal returns the options as far as they were filled in, which makes `action` the
// member to look at first.
CommandLine ParseCommandLine(std::span<const std::string> arguments) {
  CommandLine result;
  Options& options = result.options;
  // Marks `result` as a usage error and returns a copy of it, so that a check can refuse in one
  // statement.
  const auto refuse = [&](std::string message) {
    result.action = Action::kUsageError;
    result.message = std::move(message);
    return result;
  };
  // Reading comes before the look at --help, so a malformed option wins over it. The operands are
  // only collected here, which is why `--help A` still shows the help although "A" is no
  // NAME=FILE.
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
  if (!options.from.empty() && !options.batch.files.empty()) {
    return refuse("'--from' takes the replacements from FOLDER: no NAME=FILE goes with it");
  }
  if (options.strict && options.from.empty()) return refuse("'--strict' goes with '--from'");
  if (options.batch.files.empty() && options.from.empty()) return refuse("no NAME=FILE");
  // Split at the first '=': "#3=x=y.VAGp" gives the name "#3" and the file "x=y.VAGp". An entry
  // whose own name holds '=' therefore has to be given as #N. An empty name or an empty file is
  // refused.
  for (const std::string& operand : options.batch.files) {
    const std::size_t equals = operand.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == operand.size()) {
      return refuse("'" + operand + "' is no NAME=FILE");
    }
    options.replacements.push_back(
        {operand, operand.substr(0, equals), operand.substr(equals + 1)});
  }
  const auto from_standard_input = [](const ReplacementArgument& argument) {
    return argument.file == "-";
  };
  if (std::count_if(options.replacements.begin(), options.replacements.end(), from_standard_input) >
      1) {
    return refuse("standard input is read once: one NAME=- at most");
  }
  if (options.output == "-" || options.output_dict == "-") {
    return refuse("the patched archive and its dictionary go to files: '-' names none");
  }
  if (options.loop && options.no_loop) {
    return refuse("'--loop' and '--no-loop' contradict each other");
  }
  if (options.in_place && (!options.output.empty() || !options.output_dict.empty())) {
    return refuse(
        "'--in-place' writes over the archive and the dictionary: '--output' and "
        "'--output-dict' go without it");
  }
  // --dry-run lifts only the need for a destination; an output given with it has still passed the
  // checks above. --output-dict alone does not count as a destination.
  if (!options.in_place && options.output.empty() && !options.dry_run) {
    return refuse("no output (--output=FILE, or --in-place)");
  }
  return result;
}

// Only the option lines come from the table. The prose around them is written by hand, line breaks
// included, so a change in what the command does has to be made here as well.
std::string HelpText() {
  return "Usage: " + std::string(kProgram) +
         " [OPTION]... --wad=WAD --dict=DIR --game=N NAME=FILE...\n"
         "  or:  " +
         std::string(kProgram) +
         " [OPTION]... --wad=WAD --dict=DIR --game=N --from=FOLDER\n"
         "Replace sounds of a JAK VAGWAD archive: each NAME=FILE puts FILE, a VAG file\n"
         "(in either byte order) or a WAV file (encoded for the archive), in the place\n"
         "of the entry NAME, as wadcarve lists it; its padding may be left out, and #N\n"
         "names the N-th entry. FILE - is standard input. Every other byte stays as it\n"
         "was.\n"
         "\n" +
         cli::GnuOptionLines(CommandOptions()) +
         "\n"
         "FILE must have the rate and the channels of the sound it replaces. A WAV file\n"
         "without a loop takes the replaced sound's where that cuts nothing of it. A file\n"
         "that fits the sound's slot goes there, zeros after it; a larger one moves the\n"
         "pieces after it, where the dictionary's fields tell where pieces lie, and\n"
         "rewrites them. Nothing is written unless every FILE fits, and the patched\n"
         "archive, which is scanned before it is written, carves as it should.\n"
         "--from=FOLDER takes FOLDER's NAME.VAGp and NAME.wav files, as wadcarve and\n"
         "vag2wav name an entry's files, and replaces the entries whose sounds they\n"
         "change; of the two, the one changed later goes in. A file that names no entry\n"
         "is said. The last line counts the sounds replaced, grown, unchanged and\n"
         "unmatched.\n"
         "--in-place replaces the files the paths lead to, links followed, keeping their\n"
         "mode and owner, and the archive and a changed dictionary as one: a run stopped\n"
         "between the two is finished by the next. Errors go to standard error.\n"
         "\n"
         "Exit status: 0 if the archive was patched, 1 if anything was refused or failed\n"
         "(or its lines could not be written), 2 if the command line was wrong.\n"
         "\n" +
         cli::BugReportLine();
}

}  // namespace wadpatch
