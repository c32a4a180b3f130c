// How the Windows C runtime splits a command line into arguments, and which of them are
// patterns to expand: the rules, apart from the system, so that they can be tested anywhere.
#ifndef PLATFORM_WINDOWS_COMMAND_LINE_H_
#define PLATFORM_WINDOWS_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct CommandLineArgument {
  std::wstring text;
  // A "*" or "?" stands in it, inside quotes or out: the argument is a pattern to expand.
  bool pattern = false;
};

// The arguments of `command_line` as the C runtime of Visual C++ 2008 and later splits them:
// white space between arguments, double quotes around parts that hold white space, 2n
// backslashes before a quote make n backslashes and the quote opens or closes, 2n+1 make n and a
// literal quote, "" inside quotes is a literal quote, and the program's name, first, ends at the
// first white space outside quotes, its backslashes as they are.
std::vector<CommandLineArgument> SplitWindowsCommandLine(std::wstring_view command_line);

// The directory part of `pattern` (up to its last "\" or "/", or nothing) and the rest.
std::pair<std::wstring, std::wstring> SplitPattern(std::wstring_view pattern);

}  // namespace platform

#endif  // PLATFORM_WINDOWS_COMMAND_LINE_H_
