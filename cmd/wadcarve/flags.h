// The command line: the command's option table and a parser that turns the arguments into
// what the program is to do. Parsing prints nothing; the entry does the printing.
#ifndef WADCARVE_FLAGS_H_
#define WADCARVE_FLAGS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tonecrate/result.h"

namespace wadcarve {

inline constexpr std::string_view kCommandName = "wadcarve";
inline constexpr std::string_view kCommandUsage = "parse VAG files";
inline constexpr std::string_view kHelpCommandName = "help";
inline constexpr std::string_view kHelpCommandAlias = "h";
inline constexpr std::string_view kHelpCommandUsage =
    "Shows a list of commands or help for one command";
inline constexpr std::string_view kHelpCommandArguments = "[command]";

enum class OptionId { kWad, kDict, kGame, kOutput, kHelp };
enum class ValueKind { kText, kInteger, kSwitch };

struct OptionSpec {
  OptionId id;
  std::string_view name;
  std::string_view alias;  // empty for none
  ValueKind kind;
  bool required;
  std::string_view default_value;
  bool default_hidden;
  std::string_view usage;
};

// The command's options in the order of the help screens; the help option comes last.
std::span<const OptionSpec> CommandOptions();

// The values the run reads; text options are empty when not given.
struct Options {
  std::string wad;
  std::string dict;
  std::int8_t game = 1;
  std::string output;
};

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

#endif  // WADCARVE_FLAGS_H_
