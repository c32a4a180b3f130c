// wadcarve's command line: its option table and the parser that turns the arguments into what
// the program is to do. Parsing prints nothing; the program does the printing.
#ifndef WADCARVE_COMMAND_LINE_H_
#define WADCARVE_COMMAND_LINE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/option_table.h"
#include "tonecrate/result.h"

namespace wadcarve {

inline constexpr std::string_view kCommandName = "wadcarve";
inline constexpr std::string_view kCommandUsage = "parse VAG files";
inline constexpr std::string_view kHelpCommandName = "help";
inline constexpr std::string_view kHelpCommandAlias = "h";
inline constexpr std::string_view kHelpCommandUsage =
    "Shows a list of commands or help for one command";
inline constexpr std::string_view kHelpCommandArguments = "[command]";

// The values the run reads; text options are empty when not given.
struct Options {
  std::string wad;
  std::string dict;
  std::int8_t game = 1;  // the option is required, so this default never takes effect
  std::string output;
};

// What the options of the command line store.
struct OptionValues {
  Options options;
  bool help = false;
};
using OptionSpec = cli::OptionSpec<OptionValues>;

// The command's options in the order of the help screens; the help option, which the command
// line adds to every command, comes last and is passed on to no other command.
std::span<const OptionSpec> CommandOptions();
bool IsHelpOption(const OptionSpec& option);

enum class HelpScreen { kMain, kCommand, kHelpCommand };

struct CommandLine {
  enum class Action {
    kRun,               // options holds the values
    kShowHelp,          // help_screen was asked for
    kUsageError,        // message; the main help screen follows the usage line
    kMissingRequired,   // message; the command help screen comes first
    kUnknownHelpTopic,  // message
  };
  Action action = Action::kRun;
  Options options;
  HelpScreen help_screen = HelpScreen::kMain;
  std::string message;
};

// `arguments` excludes the program's own name.
CommandLine ParseCommandLine(std::span<const std::string> arguments);

// A signed 8-bit integer in decimal, or in hexadecimal ("0x"), octal ("0o" or a leading 0) or
// binary ("0b") with an optional sign; a single "_" may separate digits.
tonecrate::Result<std::int8_t> ParseInt8(std::string_view text);

}  // namespace wadcarve

#endif  // WADCARVE_COMMAND_LINE_H_
