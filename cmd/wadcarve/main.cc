// wadcarve: splits a JAK VAGWAD sound archive into its VAG files.
#include <string>
#include <vector>

#include "console.h"
#include "entry.h"
#include "system_calls.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  wadcarve::ProcessConsole console;
  return wadcarve::RunProgram(arguments, console, wadcarve::OperatingSystem());
}
