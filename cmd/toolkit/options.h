// What the commands share of their command lines: the option table that each command's parser
// reads and its help screens are laid out from, and the layout of those screens.
#ifndef TOOLKIT_OPTIONS_H_
#define TOOLKIT_OPTIONS_H_

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tonecrate/result.h"

namespace toolkit {

// One option of a command that stores what it reads in a `Values`.
template <typename Values>
struct OptionSpec {
  std::string_view name;
  std::string_view alias = {};  // empty for none
  // Shown after the names on the help screens ("string", "DIR"); empty for a switch, which
  // takes no value of its own.
  std::string_view value_name = {};
  bool required = false;
  std::string_view usage;
  // Takes one occurrence's value into `values` (a switch gets what followed "=", or nothing):
  // runs on every occurrence, and an error rejects the value with its cause.
  tonecrate::Status (*take)(Values& values, std::string_view value) = nullptr;

  bool takes_value() const { return !value_name.empty(); }
};

// The option named `name` or with the alias `name`, or null.
template <typename Values>
const OptionSpec<Values>* FindOption(std::span<const OptionSpec<Values>> table,
                                     std::string_view name) {
  for (const OptionSpec<Values>& option : table) {
    if (option.name == name || (!option.alias.empty() && option.alias == name)) return &option;
  }
  return nullptr;
}

// The help screens: sections headed by a word in capitals and a colon, their lines indented by
// three spaces, one empty line between two sections.
struct HelpRow {
  std::string names;
  std::string description;
};
std::string HelpSection(std::string_view heading, std::string_view content);
std::string HelpLine(std::string_view text);
// One line per row, every description starting two columns past the longest names.
std::string HelpRows(std::span<const HelpRow> rows);
// The sections joined by empty lines.
std::string HelpScreen(std::initializer_list<std::string> sections);

}  // namespace toolkit

#endif  // TOOLKIT_OPTIONS_H_
