#include "wadcarve/program.h"

#include <utility>

#include "toolkit/console.h"
#include "wadcarve/command_line.h"
#include "wadcarve/help.h"
#include "wadcarve/run.h"

namespace wadcarve {
namespace {

using tonecrate::Error;
using tonecrate::Status;

Status ProcessCommandLine(std::span<const std::string> arguments, toolkit::Console& console,
                          toolkit::SystemCalls& system) {
  CommandLine command_line = ParseCommandLine(arguments);
  switch (command_line.action) {
    case CommandLine::Action::kRun:
      return Run(command_line.options, console, system);
    case CommandLine::Action::kShowHelp:
      console.OutText(HelpScreenText(command_line.help_screen));
      return {};
    case CommandLine::Action::kUsageError:
      console.Err("Incorrect Usage: " + command_line.message + "\n\n");
      console.OutText(HelpScreenText(HelpScreen::kMain));
      break;
    case CommandLine::Action::kMissingRequired:
      console.OutText(HelpScreenText(HelpScreen::kCommand));
      break;
    case CommandLine::Action::kUnknownHelpTopic:
      break;
  }
  return Error(std::move(command_line.message));
}

}  // namespace

int RunProgram(std::span<const std::string> arguments, toolkit::SystemCalls& system) {
  toolkit::Console console(system);
  const Status status = ProcessCommandLine(arguments, console, system);
  if (!status) toolkit::ReportError(console, status.error());
  return toolkit::ExitStatus(console, !status);
}

}  // namespace wadcarve
