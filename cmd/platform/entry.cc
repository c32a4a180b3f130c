#include "platform/entry.h"

#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>

#include "platform/utf16.h"
#include "windows_command_line.h"
#endif

namespace platform {
namespace {

// The program's last word when memory ran out where no error could be made of it: written as
// it stands, nothing allocated for it.
int ReportOutOfMemory(Terminal& terminal) {
  static constexpr std::string_view kLine = "Error: Cannot allocate memory\n";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(kLine.data()),
                                            kLine.size());
  if (!terminal.WriteStream(Terminal::Stream::kOutput, bytes)) {
    (void)terminal.WriteStream(Terminal::Stream::kError, bytes);
  }
  return 1;
}

int RunCatchingAllocationFailure(std::span<const std::string> arguments, const System& system,
                                 Program program) {
  try {
    return program(arguments, system);
  } catch (const std::bad_alloc&) {
    return ReportOutOfMemory(system.terminal);
  }
}

}  // namespace

#ifdef _WIN32
namespace {

// The names that `pattern` matches, with its directory part as written, sorted; none when it
// matches nothing.
std::vector<std::wstring> Matches(const std::wstring& pattern) {
  const std::wstring directory = SplitPattern(pattern).first;
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(directory + name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Arguments(int argc, wchar_t** argv, Wildcards wildcards) {
  std::vector<CommandLineArgument> split;
  if (wildcards == Wildcards::kExpand) split = SplitWindowsCommandLine(::GetCommandLineW());
  // Only where the command line splits as the C runtime split it is it known what was quoted.
  bool known = split.size() == static_cast<std::size_t>(argc);
  for (int i = 1; known && i < argc; ++i)
    known = split[static_cast<std::size_t>(i)].text == argv[i];
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (known && split[static_cast<std::size_t>(i)].pattern && argv[i][0] != L'-') {
      const std::vector<std::wstring> names = Matches(argv[i]);
      for (const std::wstring& name : names) arguments.push_back(Utf8FromWide(name));
      if (!names.empty()) continue;
    }
    arguments.push_back(Utf8FromWide(argv[i]));
  }
  return arguments;
}

}  // namespace

int RunMain(int argc, wchar_t** argv, Program program, Wildcards wildcards) {
  const System system = OperatingSystem();
  std::vector<std::string> arguments;
  try {
    arguments = Arguments(argc, argv, wildcards);
  } catch (const std::bad_alloc&) {
    return ReportOutOfMemory(system.terminal);
  }
  return RunCatchingAllocationFailure(arguments, system, program);
}
#else
int RunMain(int argc, char** argv, Program program, Wildcards) {
  // First, so that the standard streams are settled before anything is opened.
  const System system = OperatingSystem();
  std::vector<std::string> arguments;
  try {
    arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  } catch (const std::bad_alloc&) {
    return ReportOutOfMemory(system.terminal);
  }
  return RunCatchingAllocationFailure(arguments, system, program);
}
#endif

}  // namespace platform
