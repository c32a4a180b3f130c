#include "help.h"

#include <algorithm>
#include <vector>

namespace wadcarve {
namespace {

constexpr std::string_view kIndent = "   ";

std::string_view TypeWord(ValueKind kind) {
  switch (kind) {
    case ValueKind::kText:
      return "string";
    case ValueKind::kInteger:
      return "int";
    case ValueKind::kSwitch:
      break;
  }
  return {};
}

// "--wad string", "--help, -h": each name with one dash if it is a single character, two
// otherwise, followed by the value's type word.
std::string NamesPart(const OptionSpec& option) {
  std::string part;
  for (std::string_view name : {option.name, option.alias}) {
    if (name.empty()) continue;
    if (!part.empty()) part += ", ";
    part += name.size() == 1 ? "-" : "--";
    part += name;
    if (const std::string_view type = TypeWord(option.kind); !type.empty()) {
      part.append(" ").append(type);
    }
  }
  return part;
}

std::string Description(const OptionSpec& option) {
  std::string text(option.usage);
  text.erase(0, std::min(text.find_first_not_of(" \t"), text.size()));
  text.erase(text.find_last_not_of(" \t") + 1);
  if (!option.required && !option.default_hidden && !option.default_value.empty()) {
    const bool quoted = option.kind == ValueKind::kText;
    text.append(" (default: ").append(quoted ? "\"" : "").append(option.default_value);
    text.append(quoted ? "\")" : ")");
  }
  return text;
}

// Descriptions start two columns past the longest names part of the screen.
std::string OptionLines(bool include_help_option) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const OptionSpec& option : CommandOptions()) {
    if (option.id == OptionId::kHelp && !include_help_option) continue;
    rows.emplace_back(NamesPart(option), Description(option));
  }
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  std::string lines;
  for (const auto& [names, description] : rows) {
    lines.append(kIndent).append(names).append(width + 2 - names.size(), ' ');
    lines.append(description).append("\n");
  }
  return lines;
}

std::string Section(std::string_view heading, std::string_view content) {
  std::string section(heading);
  section.append(":\n").append(content);
  return section;
}

std::string Line(std::string_view text) {
  std::string line(kIndent);
  return line.append(text).append("\n");
}

}  // namespace

std::string HelpScreenText(HelpScreen screen) {
  const std::string command(kCommandName);
  switch (screen) {
    case HelpScreen::kMain:
    case HelpScreen::kCommand: {
      const bool main = screen == HelpScreen::kMain;
      return Section("NAME", Line(command + " - " + std::string(kCommandUsage))) + "\n" +
             Section("USAGE", Line(main ? command + " [global options]" : command)) + "\n" +
             Section(main ? "GLOBAL OPTIONS" : "OPTIONS", OptionLines(true));
    }
    case HelpScreen::kHelpCommand: {
      const std::string path = command + " " + std::string(kHelpCommandName);
      return Section("NAME", Line(path + " - " + std::string(kHelpCommandUsage))) + "\n" +
             Section("USAGE", Line(path + " " + std::string(kHelpCommandArguments))) + "\n" +
             Section("GLOBAL OPTIONS", OptionLines(false));
    }
  }
  return {};
}

}  // namespace wadcarve
