// The layout of the help screens: sections headed by a word in capitals and a colon, their
// lines indented by three spaces, one empty line between two sections.
#ifndef CLI_HELP_LAYOUT_H_
#define CLI_HELP_LAYOUT_H_

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace cli {

struct HelpRow {
  std::string names;
  std::string description;
};
std::string HelpSection(std::string_view heading, std::string_view content);
std::string HelpLine(std::string_view text);
// One line per row, every description starting two columns past the longest names.
std::string HelpRows(std::span<const HelpRow> rows);
// The sections joined by empty lines: the whole screen.
std::string JoinSections(std::initializer_list<std::string> sections);

}  // namespace cli

#endif  // CLI_HELP_LAYOUT_H_
