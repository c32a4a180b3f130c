#include "toolkit/entry.h"

#include <vector>

#ifdef _WIN32
#include "toolkit/utf16.h"
#endif

namespace toolkit {

#ifdef _WIN32
int RunMain(int argc, wchar_t** argv, Program program) {
  SystemCalls& system = OperatingSystem();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf8FromWide(argv[i]));
  return program(arguments, system);
}
#else
int RunMain(int argc, char** argv, Program program) {
  // First, so that the standard streams are settled before anything is opened.
  SystemCalls& system = OperatingSystem();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return program(arguments, system);
}
#endif

}  // namespace toolkit
