/*
 * Builds help screens from strings: lines and aligned rows form a section's content, and
 * JoinSections puts the sections together.
 */
#include "cli/help_layout.h"

#include <algorithm>

namespace cli {
namespace {

constexpr std::string_view kIndent = "   ";

}  // namespace

std::string HelpSection(std::string_view heading, std::string_view content) {
  std::string section(heading);
  return section.append(":\n").append(content);
}

std::string HelpLine(std::string_view text) {
  std::string line(kIndent);
  return line.append(text).append("\n");
}

std::string HelpRows(std::span<const HelpRow> rows) {
  std::size_t width = 0;
  for (const HelpRow& row : rows) width = std::max(width, row.names.size());
  std::string lines;
  for (const HelpRow& row : rows) {
    // With names of 1 and 3 bytes, width is 3 and the padding is 4 and 2, so both descriptions
    // start at column 8 after the indent. Width is the maximum, so the subtraction cannot wrap.
    lines.append(kIndent).append(row.names).append(width + 2 - row.names.size(), ' ');
    lines.append(row.description).append("\n");
  }
  return lines;
}

std::string JoinSections(std::initializer_list<std::string> sections) {
  std::string screen;
  for (const std::string& section : sections) {
    // Sections that end in a line feed are thus parted by one blank line, with none before the
    // first.
    if (!screen.empty()) screen += "\n";
    screen += section;
  }
  return screen;
}

}  // namespace cli
