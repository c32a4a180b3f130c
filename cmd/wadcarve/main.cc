// wadcarve: splits a JAK VAGWAD sound archive into its VAG files.
#include <string>
#include <vector>

#include "console.h"
#include "entry.h"
#include "system_calls.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "windows_support.h"

// Windows hands over the arguments as UTF-16; the program works in UTF-8.
int wmain(int argc, wchar_t** argv) {
  // Anything written through the C library keeps its line feeds as they are.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(wadcarve::Utf8FromWide(argv[i]));
  wadcarve::ProcessConsole console;
  return wadcarve::RunProgram(arguments, console, wadcarve::OperatingSystem());
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  wadcarve::ProcessConsole console;
  return wadcarve::RunProgram(arguments, console, wadcarve::OperatingSystem());
}
#endif
