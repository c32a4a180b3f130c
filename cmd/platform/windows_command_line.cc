#include "windows_command_line.h"

namespace platform {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<CommandLineArgument> SplitWindowsCommandLine(std::wstring_view command_line) {
  std::vector<CommandLineArgument> arguments;
  std::size_t at = 0;
  // The program's name: quotes toggle, backslashes are themselves.
  {
    CommandLineArgument name;
    bool quoted = false;
    while (at < command_line.size() && (quoted || !IsBlank(command_line[at]))) {
      if (command_line[at] == L'"') {
        quoted = !quoted;
      } else {
        name.text += command_line[at];
      }
      ++at;
    }
    arguments.push_back(std::move(name));
  }
  while (true) {
    while (at < command_line.size() && IsBlank(command_line[at])) ++at;
    if (at == command_line.size()) break;
    CommandLineArgument argument;
    bool quoted = false;
    while (at < command_line.size() && (quoted || !IsBlank(command_line[at]))) {
      std::size_t backslashes = 0;
      while (at < command_line.size() && command_line[at] == L'\\') ++backslashes, ++at;
      if (at < command_line.size() && command_line[at] == L'"') {
        argument.text.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          argument.text += L'"';
        } else if (quoted && at + 1 < command_line.size() && command_line[at + 1] == L'"') {
          // "" inside quotes: a quote, and the quotes go on.
          argument.text += L'"';
          ++at;
        } else {
          quoted = !quoted;
        }
        ++at;
        continue;
      }
      argument.text.append(backslashes, L'\\');
      if (at == command_line.size() || (!quoted && IsBlank(command_line[at]))) break;
      const wchar_t c = command_line[at++];
      // Windows names hold neither: quoted or not, the argument is a pattern (a path with
      // spaces in it is quoted, its wildcards with it).
      if (c == L'*' || c == L'?') argument.pattern = true;
      argument.text += c;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::pair<std::wstring, std::wstring> SplitPattern(std::wstring_view pattern) {
  const std::size_t separator = pattern.find_last_of(L"\\/:");
  // A colon separates too, so "C:*.wav" gives "C:" and "*.wav".
  if (separator == std::wstring_view::npos) return {{}, std::wstring(pattern)};
  return {std::wstring(pattern.substr(0, separator + 1)),
          std::wstring(pattern.substr(separator + 1))};
}

}  // namespace platform
