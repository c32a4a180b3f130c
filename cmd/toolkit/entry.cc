#include "toolkit/entry.h"

#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "toolkit/utf16.h"
#endif

namespace toolkit {
namespace {

// The program's last word when memory ran out where no error could be made of it: written as
// it stands, nothing allocated for it.
int ReportOutOfMemory(SystemCalls& system) {
  static constexpr std::string_view kLine = "Error: Cannot allocate memory\n";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(kLine.data()),
                                            kLine.size());
  if (!system.WriteStream(SystemCalls::Stream::kOutput, bytes)) {
    (void)system.WriteStream(SystemCalls::Stream::kError, bytes);
  }
  return 1;
}

int RunCatchingAllocationFailure(std::span<const std::string> arguments, SystemCalls& system,
                                 Program program) {
  try {
    return program(arguments, system);
  } catch (const std::bad_alloc&) {
    return ReportOutOfMemory(system);
  }
}

}  // namespace

#ifdef _WIN32
int RunMain(int argc, wchar_t** argv, Program program) {
  SystemCalls& system = OperatingSystem();
  std::vector<std::string> arguments;
  try {
    for (int i = 1; i < argc; ++i) arguments.push_back(Utf8FromWide(argv[i]));
  } catch (const std::bad_alloc&) {
    return ReportOutOfMemory(system);
  }
  return RunCatchingAllocationFailure(arguments, system, program);
}
#else
int RunMain(int argc, char** argv, Program program) {
  // First, so that the standard streams are settled before anything is opened.
  SystemCalls& system = OperatingSystem();
  std::vector<std::string> arguments;
  try {
    arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  } catch (const std::bad_alloc&) {
    return ReportOutOfMemory(system);
  }
  return RunCatchingAllocationFailure(arguments, system, program);
}
#endif

}  // namespace toolkit
