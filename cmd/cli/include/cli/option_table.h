// The option table that each command's parser reads and its help screen is laid out from.
#ifndef CLI_OPTION_TABLE_H_
#define CLI_OPTION_TABLE_H_

#include <span>
#include <string_view>

#include "tonecrate/result.h"

namespace cli {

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

// Which of an option's names a written name may be.
enum class NameForm {
  kEither,  // the name or the alias, after one dash or two alike (wadcarve)
  kLong,    // the name alone, after two dashes (GNU's "--output")
  kShort,   // the alias alone, after one dash (GNU's "-o")
};

// The option that `name` names in `form`, or null.
template <typename Values>
const OptionSpec<Values>* FindOption(std::span<const OptionSpec<Values>> table,
                                     std::string_view name, NameForm form = NameForm::kEither) {
  for (const OptionSpec<Values>& option : table) {
    const bool by_name = form != NameForm::kShort && option.name == name;
    const bool by_alias = form != NameForm::kLong && !option.alias.empty() && option.alias == name;
    if (by_name || by_alias) return &option;
  }
  return nullptr;
}

}  // namespace cli

#endif  // CLI_OPTION_TABLE_H_
