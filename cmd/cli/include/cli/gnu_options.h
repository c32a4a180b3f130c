// Command lines in the conventions of gzip, flac and sox, which the converters follow: short and
// long options, values after "=" or in the next argument, bundled switches, "--" to end the
// options; and their help and version screens.
#ifndef CLI_GNU_OPTIONS_H_
#define CLI_GNU_OPTIONS_H_

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/option_table.h"

namespace cli {

// The option as the user wrote it, for messages: "--output" or "-o".
template <typename Values>
std::string WrittenOption(const OptionSpec<Values>& option, bool long_form) {
  std::string written(long_form ? "--" : "-");
  return written.append(long_form ? option.name : option.alias);
}

namespace gnu_internal {

template <typename Values>
std::optional<std::string> Take(const OptionSpec<Values>& option, bool long_form,
                                std::string_view value, Values& values) {
  if (const tonecrate::Status taken = option.take(values, value); !taken) {
    return "invalid value '" + std::string(value) + "' for option '" +
           WrittenOption(option, long_form) + "': " + taken.error().message();
  }
  return std::nullopt;
}

// "--name" or "--name=value", with its value from the next argument where it takes one; `i`
// moves past what it used.
template <typename Values>
std::optional<std::string> ReadLong(std::span<const OptionSpec<Values>> table,
                                    std::span<const std::string> arguments, std::size_t& i,
                                    Values& values) {
  const std::string_view body = std::string_view(arguments[i]).substr(2);
  const std::size_t equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  // As getopt_long reads it: the whole name, or the beginning of one name alone.
  const OptionSpec<Values>* option = FindOption(table, name, NameForm::kLong);
  if (option == nullptr && !name.empty()) {
    std::string candidates;
    for (const OptionSpec<Values>& candidate : table) {
      if (!candidate.name.starts_with(name)) continue;
      option = &candidate;
      candidates.append(" '").append(WrittenOption(candidate, true)).append("'");
    }
    if (std::count(candidates.begin(), candidates.end(), ' ') > 1) {
      return "option '--" + std::string(name) + "' is ambiguous; possibilities:" + candidates;
    }
  }
  if (option == nullptr) return "unknown option '--" + std::string(name) + "'";
  std::string value;
  if (equals != std::string_view::npos) {
    if (!option->takes_value()) {
      return "option '" + WrittenOption(*option, true) + "' takes no value";
    }
    value = body.substr(equals + 1);
  } else if (option->takes_value()) {
    if (i + 1 == arguments.size()) {
      return "option '" + WrittenOption(*option, true) + "' needs a value";
    }
    value = arguments[++i];
  }
  return Take(*option, true, value, values);
}

// "-fq", "-j4", "-j 4": short options one after the other, the first that takes a value taking
// the rest of the argument, or the next argument.
template <typename Values>
std::optional<std::string> ReadShort(std::span<const OptionSpec<Values>> table,
                                     std::span<const std::string> arguments, std::size_t& i,
                                     Values& values) {
  const std::string& argument = arguments[i];
  for (std::size_t at = 1; at < argument.size(); ++at) {
    const OptionSpec<Values>* option =
        FindOption(table, std::string_view(argument).substr(at, 1), NameForm::kShort);
    if (option == nullptr) return "unknown option '-" + std::string(1, argument[at]) + "'";
    std::string value;
    if (option->takes_value()) {
      if (at + 1 < argument.size()) {
        value = argument.substr(at + 1);
      } else if (i + 1 < arguments.size()) {
        value = arguments[++i];
      } else {
        return "option '" + WrittenOption(*option, false) + "' needs a value";
      }
      at = argument.size();
    }
    if (std::optional<std::string> error = Take(*option, false, value, values)) return error;
  }
  return std::nullopt;
}

}  // namespace gnu_internal

// Reads `arguments` (the program's name excluded) with `table` into `values`; every argument
// that is no option, and "-" and all after "--", goes to `operands`. Options may stand anywhere
// among the operands. Returns the usage error's message, if any.
template <typename Values>
std::optional<std::string> ReadGnuOptions(std::span<const OptionSpec<Values>> table,
                                          std::span<const std::string> arguments, Values& values,
                                          std::vector<std::string>& operands) {
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      operands.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (std::optional<std::string> error =
                   argument[1] == '-' ? gnu_internal::ReadLong(table, arguments, i, values)
                                      : gnu_internal::ReadShort(table, arguments, i, values)) {
      return error;
    }
  }
  return std::nullopt;
}

// The table's lines on a help screen, in GNU's layout: "  -o, --output=DIR  usage", a usage
// that holds line feeds on several lines.
template <typename Values>
std::string GnuOptionLines(std::span<const OptionSpec<Values>> table) {
  // Names longer than this stand on a line of their own, their usage under them, as GNU's
  // programs write them, so that one long name does not push every usage to the right.
  constexpr std::size_t kLongestInColumn = 20;
  std::vector<std::string> names;
  std::size_t width = 0;
  for (const OptionSpec<Values>& option : table) {
    std::string written = option.alias.empty() ? "    " : WrittenOption(option, false) + ", ";
    written += WrittenOption(option, true);
    if (option.takes_value()) written.append("=").append(option.value_name);
    if (written.size() <= kLongestInColumn) width = std::max(width, written.size());
    names.push_back(std::move(written));
  }
  // A usage of several lines goes on under its first.
  const std::string indent(width + 4, ' ');
  std::string text;
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (names[k].size() > width) {
      text += "  " + names[k] + "\n" + indent;
    } else {
      text += "  " + names[k] + std::string(width + 2 - names[k].size(), ' ');
    }
    for (const char c : table[k].usage) {
      text += c;
      if (c == '\n') text += indent;
    }
    text += "\n";
  }
  return text;
}

// A usage error as the GNU programs report one, on standard error: "PROGRAM: message", then
// where to look. Returns its exit status, 2.
int ReportUsageError(Console& console, std::string_view program, std::string_view message);

// The exit status of a run that ends with `status`: 1 at least where standard output could not
// be written, which is then said on standard error ("PROGRAM: write error: ...").
int ConcludeRun(Console& console, std::string_view program, int status);

// The version screen: the program, the package and the version, the copyright, the license.
std::string VersionScreen(std::string_view program);
// The last line of a help screen: where to report bugs.
std::string BugReportLine();

}  // namespace cli

#endif  // CLI_GNU_OPTIONS_H_
