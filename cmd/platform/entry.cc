#include "platform/entry.h"

#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "platform/utf16.h"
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
int RunMain(int argc, wchar_t** argv, Program program) {
  const System system = OperatingSystem();
  std::vector<std::string> arguments;
  try {
    for (int i = 1; i < argc; ++i) arguments.push_back(Utf8FromWide(argv[i]));
  } catch (const std::bad_alloc&) {
    return ReportOutOfMemory(system.terminal);
  }
  return RunCatchingAllocationFailure(arguments, system, program);
}
#else
int RunMain(int argc, char** argv, Program program) {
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
