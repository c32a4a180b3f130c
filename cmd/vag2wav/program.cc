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

namespace vag2wav {
namespace {

using tonecrate::Error;

// The file's name in messages.
std::string Shown(const std::string& file) {
  return file == kStandardStream ? std::string("stdin") : file;
}

// "vag2wav: FILE: message", on standard error.
void ReportFailure(cli::Console& console, const std::string& file, const Error& error) {
  console.Err(std::string(kProgramName) + ": " + Shown(file) + ": " + error.message() + "\n");
}

// The line that ends a run with failures: how many of how many files failed.
int Conclude(cli::Console& console, std::size_t failed, std::size_t files) {
  if (failed == 0) return kSuccessStatus;
  console.Err(std::string(kProgramName) + ": " + std::to_string(failed) + " of " +
              std::to_string(files) + (files == 1 ? " file" : " files") + " failed\n");
  return kFailureStatus;
}

// The one FILE whose WAV file goes to standard output, in the calling thread; its line, then,
// goes to standard error.
int ConvertToStandardOutput(const Options& options, cli::Console& console,
                            const platform::System& system) {
  const std::string& file = options.files.front();
  if (!options.info && !options.force &&
      system.terminal.IsTerminal(platform::Terminal::Stream::kOutput)) {
    ReportFailure(console, file,
                  Error("refusing to write a WAV file to a terminal (--force writes it)"));
    return Conclude(console, 1, 1);
  }
  const Job job{file, {}, nullptr, options.info, true};
  tonecrate::Result<Converted, Error> converted = Convert(system, console, job);
  if (!converted) {
    ReportFailure(console, file, converted.error());
    return Conclude(console, 1, 1);
  }
  if (options.info) {
    if (!options.quiet) console.Out(Shown(file) + ": " + converted->description + "\n");
    if (converted->refusal) ReportFailure(console, file, *converted->refusal);
    return Conclude(console, converted->refusal ? 1 : 0, 1);
  }
  if (tonecrate::Status written = WriteToStandardOutput(*converted, system.terminal); !written) {
    ReportFailure(console, file, written.error());
    return Conclude(console, 1, 1);
  }
  if (!options.quiet) console.Err(Shown(file) + " -> stdout: " + converted->description + "\n");
  return kSuccessStatus;
}

// Converts the files on the worker threads and puts them in place, and prints their lines, in
// the order of the arguments.
int ConvertAll(const Options& options, cli::Console& console, const platform::System& system) {
  if (options.to_stdout || options.files.front() == kStandardStream) {
    return ConvertToStandardOutput(options, console, system);
  }
  // One directory holds every WAV file, or each lies beside its input.
  std::shared_ptr<const cli::OutputDirectory> shared_directory;
  if (!options.output.empty() && !options.info) {
    if (tonecrate::Status made = cli::CreateOutputDirectory(system.files, options.output); !made) {
      console.Err(std::string(kProgramName) + ": " + made.error().message() + "\n");
      return kFailureStatus;
    }
    shared_directory = std::make_shared<const cli::OutputDirectory>(system.files, options.output);
  }
  const unsigned jobs = options.jobs != 0 ? options.jobs : system.process.ProcessorCount();
  std::size_t failed = 0;
  WrittenFiles written;
  cli::RunInOrder<tonecrate::Result<Converted, Error>>(
      options.files.size(), jobs, 2 * std::size_t{jobs},
      [&](std::size_t i) -> tonecrate::Result<Converted, Error> {
        const std::string& file = options.files[i];
        const Job job{file, WavLocationFor(file, options.output), shared_directory, options.info,
                      false};
        // On a worker thread, where an exception would end the process.
        try {
          return Convert(system, console, job);
        } catch (const std::bad_alloc&) {
          return tonecrate::OutOfMemoryError();
        }
      },
      [&](std::size_t i, tonecrate::Result<Converted, Error>& converted, bool alone) {
        // What the other conversions held may be what this one lacked.
        if (!converted && !alone &&
            converted.error().code() == tonecrate::ErrorCode::kResourceExhausted) {
          return cli::Taken::kRedoAlone;
        }
        const std::string& file = options.files[i];
        tonecrate::Status done;
        if (!converted) {
          done = std::move(converted).error();
        } else if (converted->staged) {
          done = Commit(*converted, options.force, written);
        }
        if (!done) {
          ReportFailure(console, file, done.error());
          ++failed;
          return cli::Taken::kNext;
        }
        if (options.info) {
          if (!options.quiet) console.Out(file + ": " + converted->description + "\n");
          if (converted->refusal) {
            ReportFailure(console, file, *converted->refusal);
            ++failed;
          }
        } else if (!options.quiet) {
          console.Out(file + " -> " + WavLocationFor(file, options.output).path + ": " +
                      converted->description + "\n");
        }
        return cli::Taken::kNext;
      });
  return Conclude(console, failed, options.files.size());
}

}  // namespace

int RunProgram(std::span<const std::string> arguments, const platform::System& system) {
  cli::Console console(system.terminal);
  const CommandLine command_line = ParseCommandLine(arguments);
  int status = kSuccessStatus;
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
      console.OutOwnText(VersionText());
      break;
    case CommandLine::Action::kConvert:
      status = ConvertAll(command_line.options, console, system);
      break;
  }
  if (const std::optional<platform::SystemError>& failure = console.output_failure()) {
    console.Err(std::string(kProgramName) + ": write error: " + failure->description + "\n");
    status = std::max(status, kFailureStatus);
  }
  // A window that goes with the program would take its lines with it.
  if (system.process.OwnsConsoleWindow()) {
    console.Out("Press any key to close this window.\n");
    system.process.WaitForKeyPress();
  }
  return status;
}

}  // namespace vag2wav
