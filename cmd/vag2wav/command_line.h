// vag2wav's command line: the converters' options, and --info.
#ifndef VAG2WAV_COMMAND_LINE_H_
#define VAG2WAV_COMMAND_LINE_H_

#include <span>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/option_table.h"

namespace vag2wav {

inline constexpr cli::BatchProgram kProgram = {"vag2wav", ".wav", "WAV file"};

struct Options {
  cli::BatchOptions batch;  // describe_only: --info, which decodes and writes nothing
};
using OptionSpec = cli::OptionSpec<Options>;

std::span<const OptionSpec> CommandOptions();

using CommandLine = cli::BatchCommandLine<Options>;

// `arguments` excludes the program's own name. Options may stand anywhere among the files,
// short switches may be bundled ("-fi"), and a short option's value may follow it at once
// ("-j4"). --help, then --version, win over everything else but a usage error.
CommandLine ParseCommandLine(std::span<const std::string> arguments);

// The help screen in GNU's layout, every line within 80 columns, the options from the table.
std::string HelpText();

}  // namespace vag2wav

#endif  // VAG2WAV_COMMAND_LINE_H_
