// wadpatch's command line: the archive, its dictionary and its game as wadcarve names them,
// where the patched archive goes, and the replacements.
#ifndef WADPATCH_COMMAND_LINE_H_
#define WADPATCH_COMMAND_LINE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/option_table.h"
#include "cli/wav_encoding.h"
#include "tonecrate/encode.h"
#include "tonecrate/patch.h"

namespace wadpatch {

inline constexpr std::string_view kProgram = "wadpatch";

// One NAME=FILE: the entry, as wadcarve lists it or as #N, and the file that takes its place.
struct ReplacementArgument {
  std::string text;  // as given, for messages
  std::string name;
  std::string file;
};

struct Options {
  cli::BatchOptions batch;  // force, quiet, help, version, and the operands as `files`
  std::string wad;
  std::string dict;
  std::optional<std::int8_t> game;
  std::string output;       // the patched archive
  std::string output_dict;  // the patched dictionary
  bool in_place = false;
  // The loop of each WAV file, in place of its own and of the replaced sound's; or none.
  std::optional<cli::LoopRequest> loop;
  bool no_loop = false;
  // The loop's end blended into the sound before it over this long (--loop-crossfade).
  std::optional<cli::LoopRequest::Point> crossfade;
  unsigned quality = tonecrate::kDefaultEncoderQuality;
  // How the dictionary's fields are read where growing moves pieces, where it is given.
  std::optional<tonecrate::OffsetFields> field_unit;
  std::vector<ReplacementArgument> replacements;
  // The folder whose files, named as wadcarve and vag2wav name an entry's, replace the entries
  // whose sounds they change (--from).
  std::string from;
  bool strict = false;   // a file of the folder that names no entry is an error
  bool dry_run = false;  // the plan said, nothing written
};

// "2048le": the unit and byte order of a dictionary's fields, as --field-unit takes them.
std::string FieldUnitText(const tonecrate::OffsetFields& fields);
using OptionSpec = cli::OptionSpec<Options>;

std::span<const OptionSpec> CommandOptions();

enum class Action { kPatch, kShowHelp, kShowVersion, kUsageError };

struct CommandLine {
  Action action = Action::kPatch;
  Options options;
  std::string message;  // a usage error's
};

// `arguments` excludes the program's own name, read as the converters read theirs. --help, then
// --version, win over everything else but a usage error; then the archive, the dictionary and
// the game must be given, one NAME=FILE at least or --from=FOLDER (not both), and either --output
// or --in-place unless --dry-run.
CommandLine ParseCommandLine(std::span<const std::string> arguments);

// The help screen in GNU's layout, every line within 80 columns, the options from the table.
std::string HelpText();

}  // namespace wadpatch

#endif  // WADPATCH_COMMAND_LINE_H_
