/*
 * Turns a parsed command line into output and an exit status. ProcessCommandLine starts the run or
 * prints the text the action calls for, and RunProgram prints the failure that comes back, if
 * there is one.
 */
#include "entry.h"

#include "flags.h"
#include "help.h"
#include "run.h"

namespace wadcarve {
namespace {

using tonecrate::Error;
using tonecrate::Status;

Status ProcessCommandLine(std::span<const std::string> arguments, Console& console,
                          SystemCalls& system) {
  CommandLine command_line = ParseCommandLine(arguments);
  switch (command_line.action) {
    case CommandLine::Action::kRun:
      return Run(command_line.options, console, system);
    case CommandLine::Action::kShowHelp:
      console.Out(HelpScreenText(command_line.help_screen));
      return {};
    case CommandLine::Action::kUsageError:
      // Only this line goes to Err; the help screen and the closing error line go to Out.
      console.Err("Incorrect Usage: " + command_line.message + "\n\n");
      console.Out(HelpScreenText(HelpScreen::kMain));
      break;
    case CommandLine::Action::kMissingRequired:
      console.Out(HelpScreenText(HelpScreen::kCommand));
      break;
    case CommandLine::Action::kUnknownHelpTopic:
      break;
  }
  // Reached by the failing actions alone; the message is moved last because the usage line still
  // reads it.
  return Error(std::move(command_line.message));
}

}  // namespace

int RunProgram(std::span<const std::string> arguments, Console& console, SystemCalls& system) {
  const Status status = ProcessCommandLine(arguments, console, system);
  if (status) return 0;
  console.Out(ErrorLine(status.error()));
  return 1;
}

}  // namespace wadcarve
