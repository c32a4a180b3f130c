// vag2wav's command line, in the conventions of gzip, flac and sox: short and long options,
// values after "=" or in the next argument, bundled switches, "--" to end the options, "-" for
// the standard streams.
#ifndef VAG2WAV_COMMAND_LINE_H_
#define VAG2WAV_COMMAND_LINE_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"

namespace vag2wav {

inline constexpr std::string_view kProgramName = "vag2wav";
// The FILE that stands for standard input, whose WAV file goes to standard output.
inline constexpr std::string_view kStandardStream = "-";

struct Options {
  std::string output;      // a directory for the WAV files; empty: beside each input
  bool to_stdout = false;  // the WAV file goes to standard output
  bool force = false;      // replace WAV files that exist; write to a terminal
  bool info = false;       // print what each file holds and write nothing
  bool quiet = false;      // no line for each file converted
  unsigned jobs = 0;       // files converted at a time; 0: one per processor
  bool help = false;
  bool version = false;
  std::vector<std::string> files;
};
using OptionSpec = cli::OptionSpec<Options>;

std::span<const OptionSpec> CommandOptions();

inline constexpr unsigned kMaxJobs = 256;

// The exit statuses.
inline constexpr int kSuccessStatus = 0;
inline constexpr int kFailureStatus = 1;
inline constexpr int kUsageStatus = 2;

struct CommandLine {
  enum class Action { kConvert, kShowHelp, kShowVersion, kUsageError };
  Action action = Action::kConvert;
  Options options;
  std::string message;  // for a usage error
};

// `arguments` excludes the program's own name. Options may stand anywhere among the files,
// short switches may be bundled ("-fi"), and a short option's value may follow it at once
// ("-j4"). --help, then --version, win over everything else but a usage error.
CommandLine ParseCommandLine(std::span<const std::string> arguments);

// The help screen in GNU's layout, every line within 80 columns, the options from the table.
std::string HelpText();
// The version screen: the version, the copyright, the license.
std::string VersionText();

}  // namespace vag2wav

#endif  // VAG2WAV_COMMAND_LINE_H_
