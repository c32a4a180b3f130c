#include "help.h"

#include <string_view>
#include <vector>

#include "cli/help_layout.h"

namespace wadcarve {
namespace {

using cli::HelpLine;
using cli::HelpRow;
using cli::HelpSection;

// "--wad string", "--help, -h": each name with one dash if it is a single character, two
// otherwise, followed by the value's type word.
std::string NamesPart(const OptionSpec& option) {
  std::string part;
  for (std::string_view name : {option.name, option.alias}) {
    if (name.empty()) continue;
    if (!part.empty()) part += ", ";
    part += name.size() == 1 ? "-" : "--";
    part += name;
    if (option.takes_value()) part.append(" ").append(option.value_name);
  }
  return part;
}

// The options' lines; the help option is the command's own and is passed on to no other.
std::string OptionLines(bool include_help_option) {
  std::vector<HelpRow> rows;
  for (const OptionSpec& option : CommandOptions()) {
    if (IsHelpOption(option) && !include_help_option) continue;
    rows.push_back({NamesPart(option), std::string(option.usage)});
  }
  return cli::HelpRows(rows);
}

}  // namespace

std::string HelpScreenText(HelpScreen screen) {
  const std::string command(kCommandName);
  switch (screen) {
    case HelpScreen::kMain:
    case HelpScreen::kCommand: {
      const bool main = screen == HelpScreen::kMain;
      return cli::JoinSections(
          {HelpSection("NAME", HelpLine(command + " - " + std::string(kCommandUsage))),
           HelpSection("USAGE", HelpLine(main ? command + " [global options]" : command)),
           HelpSection(main ? "GLOBAL OPTIONS" : "OPTIONS", OptionLines(true))});
    }
    case HelpScreen::kHelpCommand: {
      const std::string path = command + " " + std::string(kHelpCommandName);
      return cli::JoinSections(
          {HelpSection("NAME", HelpLine(path + " - " + std::string(kHelpCommandUsage))),
           HelpSection("USAGE", HelpLine(path + " " + std::string(kHelpCommandArguments))),
           HelpSection("GLOBAL OPTIONS", OptionLines(false))});
    }
  }
  return {};
}

}  // namespace wadcarve
