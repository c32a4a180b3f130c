// vag2wav's command line: the converters' options, and --info.
#ifndef VAG2WAV_COMMAND_LINE_H_
#define VAG2WAV_COMMAND_LINE_H_

#include <span>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/option_table.h"

namespace vag2wav {

// A job per 3 KiB of the average file's size: on 1,913 files of 23 KiB into tmpfs on 15
// processors, 8 jobs took 0.75 x the time of 15, whose system time in the output directory's
// locks is 1.4 x as long; on 301 files of 660 KiB every further processor helped.
inline constexpr cli::BatchProgram kProgram = {"vag2wav", ".wav", "WAV file", 3 << 10};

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
