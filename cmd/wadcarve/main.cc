// wadcarve: splits a JAK VAGWAD sound archive into its VAG files.
#include <string>
#include <vector>

#include "toolkit/system_calls.h"
#include "wadcarve/program.h"

#ifdef _WIN32
#include "toolkit/utf16.h"

// Windows hands over the arguments as UTF-16; the program works in UTF-8.
int wmain(int argc, wchar_t** argv) {
  toolkit::SystemCalls& system = toolkit::OperatingSystem();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(toolkit::Utf8FromWide(argv[i]));
  return wadcarve::RunProgram(arguments, system);
}
#else
int main(int argc, char** argv) {
  // First, so that the standard streams are settled before anything is opened.
  toolkit::SystemCalls& system = toolkit::OperatingSystem();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return wadcarve::RunProgram(arguments, system);
}
#endif
