#include "program.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/ordered_jobs.h"
#include "cli/output_directory.h"
#include "command_line.h"
#include "convert.h"
#include "version.h"

namespace vag2wav {
namespace {

using tonecrate::Error;

constexpr int kUsageStatus = 2;

// Converts the files on the worker threads and puts them in place, and prints their lines, in
// the order of the arguments. Returns whether every file was converted.
bool ConvertAll(const Options& options, cli::Console& console, const platform::System& system) {
  // One directory holds every WAV file, or each lies beside its input.
  std::shared_ptr<const cli::OutputDirectory> shared_directory;
  if (!options.output.empty() && !options.info) {
    if (tonecrate::Status made = cli::CreateOutputDirectory(system.files, options.output); !made) {
      cli::ReportError(console, made.error());
      return false;
    }
    shared_directory = std::make_shared<const cli::OutputDirectory>(system.files, options.output);
  }
  const unsigned jobs = options.jobs != 0 ? options.jobs : system.process.ProcessorCount();
  bool all_converted = true;
  cli::RunInOrder<tonecrate::Result<Converted, Error>>(
      options.files.size(), jobs, 2 * std::size_t{jobs},
      [&](std::size_t i) -> tonecrate::Result<Converted, Error> {
        const std::string& input = options.files[i];
        // On a worker thread, where an exception would end the process.
        try {
          return Convert(system.files, input, WavLocationFor(input, options.output),
                         shared_directory, options.info);
        } catch (const std::bad_alloc&) {
          return Error::Wrap("failed to convert " + input + ": ", tonecrate::OutOfMemoryError());
        }
      },
      [&](std::size_t, tonecrate::Result<Converted, Error>& converted, bool alone) {
        // What the other conversions held may be what this one lacked.
        if (!converted && !alone &&
            converted.error().code() == tonecrate::ErrorCode::kResourceExhausted) {
          return cli::Taken::kRedoAlone;
        }
        tonecrate::Status done;
        if (!converted) {
          done = std::move(converted).error();
        } else if (converted->staged) {
          done = Commit(*converted, options.force);
        }
        if (!done) {
          cli::ReportError(console, done.error());
          all_converted = false;
        } else {
          console.Out(converted->input.path() + " -> " + converted->output + ": " +
                      converted->description + "\n");
        }
        return cli::Taken::kNext;
      });
  return all_converted;
}

}  // namespace

int RunProgram(std::span<const std::string> arguments, const platform::System& system) {
  cli::Console console(system.terminal);
  const CommandLine command_line = ParseCommandLine(arguments);
  int status = 0;
  switch (command_line.action) {
    case CommandLine::Action::kUsageError:
      console.Err(std::string(kProgramName) + ": " + command_line.message + "\n");
      console.Err("Try '" + std::string(kProgramName) + " --help' for more information.\n");
      status = kUsageStatus;
      break;
    case CommandLine::Action::kShowHelp:
      console.OutOwnText(HelpText());
      break;
    case CommandLine::Action::kShowVersion:
      console.Out(std::string(kProgramName) + " " + std::string(kProjectVersion) + "\n");
      break;
    case CommandLine::Action::kConvert:
      status = ConvertAll(command_line.options, console, system) ? 0 : 1;
      break;
  }
  status = std::max(cli::ExitStatus(console, status != 0), status);
  // A window that goes with the program would take its lines with it.
  if (system.process.OwnsConsoleWindow()) {
    console.Out("Press any key to close this window.\n");
    system.process.WaitForKeyPress();
  }
  return status;
}

}  // namespace vag2wav
