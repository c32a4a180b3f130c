/*
 * Turns a parsed command line into printed text and an exit status. ProcessCommandLine does the
 * run or prints the help that fits, and hands a failure back as a status instead of printing it.
 * RunProgram alone reports that failure, then derives the exit status, so that each failure is
 * reported in one place.
 */
#include "program.h"

#include <utility>

#include "cli/console.h"
#include "command_line.h"
#include "help.h"
#include "run.h"

namespace wadcarve {
namespace {

using tonecrate::Error;
using tonecrate::Status;

Status ProcessCommandLine(std::span<const std::string> arguments, cli::Console& console,
                          const platform::System& system) {
  CommandLine command_line = ParseCommandLine(arguments);
  switch (command_line.action) {
    case CommandLine::Action::kRun:
      return Run(command_line.options, console, system);
    case CommandLine::Action::kShowHelp:
      console.OutOwnText(HelpScreenText(command_line.help_screen));
      return {};
    case CommandLine::Action::kUsageError:
      console.Err("Incorrect Usage: " + command_line.message + "\n\n");
      console.OutOwnText(HelpScreenText(HelpScreen::kMain));
      break;
    case CommandLine::Action::kMissingRequired:
      console.OutOwnText(HelpScreenText(HelpScreen::kCommand));
      break;
    case CommandLine::Action::kUnknownHelpTopic:
      break;
  }
  // Only the three failing actions get here. Their help text, if any, is already out, so the error
  // line comes last.
  return Error(std::move(command_line.message));
}

}  // namespace

int RunProgram(std::span<const std::string> arguments, const platform::System& system) {
  cli::Console console(system.terminal);
  const Status status = ProcessCommandLine(arguments, console, system);
  if (!status) cli::ReportError(console, status.error());
  return cli::ExitStatus(console, !status);
}

}  // namespace wadcarve
