// The process's entry, shared by the commands: the arguments in UTF-8, the system's calls, and
// the program's exit status back to the system.
#ifndef PLATFORM_ENTRY_H_
#define PLATFORM_ENTRY_H_

#include <span>
#include <string>

#include "platform/system.h"

namespace platform {

// A program: its arguments (its own name excluded) in, its exit status out.
using Program = int (*)(std::span<const std::string> arguments, const System& system);

// Whether arguments with "*" or "?" are expanded into the names they match, as a POSIX shell
// does before the program starts and the Windows C runtime's setargv does within it: on
// Windows, into the matching names in sorted order, inside quotes too (setargv leaves those,
// but a Windows name holds no wildcard, and a path with spaces is quoted), a pattern that
// matches nothing left as it is, an argument that starts with "-" never. Elsewhere the shell
// has done it.
enum class Wildcards { kLeave, kExpand };

#ifdef _WIN32
// Windows hands over the arguments as UTF-16.
int RunMain(int argc, wchar_t** argv, Program program, Wildcards wildcards = Wildcards::kLeave);
#else
int RunMain(int argc, char** argv, Program program, Wildcards wildcards = Wildcards::kLeave);
#endif

}  // namespace platform

#endif  // PLATFORM_ENTRY_H_
