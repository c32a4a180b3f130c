#include "vag2wav/program.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/console.h"
#include "toolkit/file_system.h"
#include "toolkit/ordered_jobs.h"
#include "vag2wav/command_line.h"
#include "vag2wav/convert.h"

namespace vag2wav {
namespace {

using tonecrate::Error;

constexpr int kUsageStatus = 2;

// Converts the files on the worker threads and puts them in place, and prints their lines, in
// the order of the arguments. Returns whether every file was converted.
bool ConvertAll(const Options& options, toolkit::Console& console, toolkit::SystemCalls& system) {
  if (!options.output.empty() && !options.info) {
    if (tonecrate::Status made = toolkit::CreateMissingDirectory(system, options.output); !made) {
      toolkit::ReportError(console,
                           Error::Wrap("failed to create output directory: ", made.error()));
      return false;
    }
  }
  // One directory holds every WAV file, or each lies beside its input.
  std::shared_ptr<const toolkit::OutputDirectory> shared_directory;
  if (!options.output.empty() && !options.info) {
    shared_directory = std::make_shared<const toolkit::OutputDirectory>(
        toolkit::OutputDirectory::Open(system, options.output));
  }
  const unsigned jobs = options.jobs != 0 ? options.jobs : system.ProcessorCount();
  bool all_converted = true;
  toolkit::RunInOrder<tonecrate::Result<Converted, Error>>(
      options.files.size(), jobs, 2 * std::size_t{jobs},
      [&](std::size_t i) -> tonecrate::Result<Converted, Error> {
        const std::string& input = options.files[i];
        // On a worker thread, where an exception would end the process.
        try {
          return Convert(system, input, WavLocationFor(input, options.output), shared_directory,
                         options.info);
        } catch (const std::bad_alloc&) {
          return Error::Wrap("failed to convert " + input + ": ", tonecrate::OutOfMemoryError());
        }
      },
      [&](std::size_t, tonecrate::Result<Converted, Error>& converted, bool alone) {
        // What the other conversions held may be what this one lacked.
        if (!converted && !alone &&
            converted.error().code() == tonecrate::ErrorCode::kResourceExhausted) {
          return toolkit::Taken::kRedoAlone;
        }
        tonecrate::Status done;
        if (!converted) {
          done = std::move(converted).error();
        } else if (converted->staged) {
          done = Commit(*converted, options.force);
        }
        if (!done) {
          toolkit::ReportError(console, done.error());
          all_converted = false;
        } else {
          console.Out(converted->input + " -> " + converted->output + ": " +
                      converted->description + "\n");
        }
        return toolkit::Taken::kNext;
      });
  return all_converted;
}

}  // namespace

int RunProgram(std::span<const std::string> arguments, toolkit::SystemCalls& system) {
  toolkit::Console console(system);
  const CommandLine command_line = ParseCommandLine(arguments);
  int status = 0;
  switch (command_line.action) {
    case CommandLine::Action::kUsageError:
      console.Err(std::string(kProgramName) + ": " + command_line.message + "\n");
      console.Err("Try '" + std::string(kProgramName) + " --help' for more information.\n");
      status = kUsageStatus;
      break;
    case CommandLine::Action::kShowHelp:
      console.OutText(HelpText());
      break;
    case CommandLine::Action::kShowVersion:
      console.Out(std::string(kProgramName) + " " + WADCARVE_VERSION + "\n");
      break;
    case CommandLine::Action::kConvert:
      status = ConvertAll(command_line.options, console, system) ? 0 : 1;
      break;
  }
  status = std::max(toolkit::ExitStatus(console, status != 0), status);
  // A window that goes with the program would take its lines with it.
  if (system.OwnsConsoleWindow()) {
    console.Out("Press any key to close this window.\n");
    system.WaitForKeyPress();
  }
  return status;
}

}  // namespace vag2wav
