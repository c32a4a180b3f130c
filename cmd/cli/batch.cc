#include "cli/batch.h"

#include <algorithm>
#include <new>
#include <set>

#include "cli/file_error.h"
#include "cli/file_name.h"
#include "cli/ordered_jobs.h"
#include "platform/retry.h"

namespace cli {
namespace {

using tonecrate::Error;
using tonecrate::Result;
using tonecrate::Status;

// Files by identity, each with the input it is or was made from.
using FilesByIdentity = std::map<std::pair<std::uint64_t, std::uint64_t>, std::string>;

std::pair<std::uint64_t, std::uint64_t> Key(const platform::FileIdentity& identity) {
  return {identity.device, identity.file};
}

// Every FILE of the run that can be told by its identity now, before anything is written: no
// output may replace any of them, whichever job's input it is, and whether or not that job ran.
FilesByIdentity InputsOfTheRun(platform::InputFiles& files,
                               const std::vector<std::string>& inputs) {
  FilesByIdentity identified;
  for (const std::string& input : inputs) {
    if (input == kStandardStream) continue;
    if (const platform::SystemResult<platform::FileIdentity> identity = files.Identify(input)) {
      identified.emplace(Key(*identity), input);
    }
  }
  return identified;
}

// The other files the run reads, by identity, each with its refusal's words.
FilesByIdentity OtherInputsOfTheRun(platform::InputFiles& files,
                                    const std::vector<OtherInput>& inputs) {
  FilesByIdentity identified;
  for (const OtherInput& input : inputs) {
    if (const platform::SystemResult<platform::FileIdentity> identity =
            files.Identify(input.path)) {
      identified.emplace(Key(*identity), input.description);
    }
  }
  return identified;
}

// Converts the job's file; where it runs short of memory on several threads (or of any other
// room the other threads' work took), again on one, as a machine with one processor converts
// it, so that what fails at last fails on every machine. An exception never leaves it.
Result<BatchConverted, Error> ConvertOnFewerThreads(const ConvertFile& convert, BatchJob job) {
  const auto attempt = [&]() -> Result<BatchConverted, Error> {
    try {
      return convert(job);
    } catch (const std::bad_alloc&) {
      return tonecrate::OutOfMemoryError();
    }
  };
  {
    Result<BatchConverted, Error> converted = attempt();
    if (converted || job.threads <= 1 ||
        converted.error().code() != tonecrate::ErrorCode::kResourceExhausted) {
      return converted;
    }
  }
  job.threads = 1;
  return attempt();
}

// The file's name in messages.
std::string Shown(const std::string& file) {
  return file == kStandardStream ? std::string("stdin") : file;
}

// "PROGRAM: FILE: message", on standard error.
void ReportFailure(const BatchProgram& program, Console& console, const std::string& file,
                   const Error& error) {
  console.Err(std::string(program.name) + ": " + Shown(file) + ": " + error.message() + "\n");
}

// "PROGRAM: FILE: warning: message", on standard error, for a file that converted; -q leaves
// it out, as it leaves out the file's line.
void ReportWarning(const BatchProgram& program, Console& console, const std::string& file,
                   const BatchConverted& converted) {
  if (!converted.warning) return;
  console.Err(std::string(program.name) + ": " + Shown(file) + ": warning: " + *converted.warning +
              "\n");
}

// The line that ends a run with failures, how many of how many files failed, where the lines
// before do not say it already: a run of one file says it in that file's line.
int Conclude(const BatchProgram& program, Console& console, std::size_t failed, std::size_t files) {
  if (failed == 0) return kSuccessStatus;
  if (files == 1) return kFailureStatus;
  console.Err(std::string(program.name) + ": " + std::to_string(failed) + " of " +
              std::to_string(files) + (files == 1 ? " file" : " files") + " failed\n");
  return kFailureStatus;
}

// The outputs put in place in this run, by identity: the input each was made from, and its
// change time then, so that a file made since under a number the system gave again is told
// apart from the one this run wrote.
struct WrittenFile {
  std::string input;
  std::int64_t changed = 0;
};
using WrittenFiles = std::map<std::pair<std::uint64_t, std::uint64_t>, WrittenFile>;

// Puts a staged output in place: a file at its path is replaced only with `force`, and never
// when it is the input itself, another input of the run or an output written earlier in it.
Status Commit(BatchConverted& converted, bool force, const FilesByIdentity& inputs,
              const FilesByIdentity& other_inputs, WrittenFiles& written) {
  const platform::OutputFiles::Directory& directory = *converted.directory->opened();
  const std::string name = converted.staged->name();
  const ReplaceCheck may_replace = [&](const std::string& path,
                                       const platform::FileIdentity& existing) {
    if (std::optional<Error> refused = converted.input->Refusal(path, existing)) return refused;
    if (inputs.contains(Key(existing))) {
      return std::optional(Error(path + " is one of the files being converted"));
    }
    if (const auto other = other_inputs.find(Key(existing)); other != other_inputs.end()) {
      return std::optional(Error(path + " is " + other->second));
    }
    if (const auto earlier = written.find(Key(existing)); earlier != written.end()) {
      const platform::SystemResult<platform::OutputFiles::EntryInfo> now =
          directory.InspectEntry(name);
      if (!now || now->changed == earlier->second.changed) {
        return std::optional(
            Error(path + " was written from " + earlier->second.input + " in this run"));
      }
    }
    if (!force) return std::optional(Error(path + " exists already (--force replaces it)"));
    return std::optional<Error>();
  };
  const platform::FileIdentity identity = converted.staged->identity();
  if (Status placed = std::move(*converted.staged).Commit(may_replace); !placed) return placed;
  const platform::SystemResult<platform::OutputFiles::EntryInfo> placed =
      directory.InspectEntry(name);
  written[Key(identity)] = {converted.input->path(), placed ? placed->changed : 0};
  return {};
}

// The one FILE whose output goes to standard output, in the calling thread; its line, then,
// goes to standard error.
int ConvertToStandardOutput(const BatchProgram& program, const BatchOptions& options,
                            Console& console, const platform::System& system,
                            const ConvertFile& convert) {
  const std::string& file = options.files.front();
  if (!options.describe_only && !options.force &&
      system.terminal.IsTerminal(platform::Terminal::Stream::kOutput)) {
    ReportFailure(program, console, file,
                  Error("refusing to write a " + std::string(program.output) +
                        " to a terminal (--force writes it)"));
    return Conclude(program, console, 1, 1);
  }
  const BatchJob job{program.name,
                     file,
                     {},
                     nullptr,
                     options.describe_only,
                     true,
                     ProgressShower(options, console),
                     std::max(system.process.ProcessorCount(), 1u)};
  Result<BatchConverted, Error> converted = ConvertOnFewerThreads(convert, job);
  if (!converted) {
    ReportFailure(program, console, file, converted.error());
    return Conclude(program, console, 1, 1);
  }
  if (options.describe_only) {
    if (!options.quiet) console.Out(Shown(file) + ": " + converted->description + "\n");
    if (converted->refusal) ReportFailure(program, console, file, *converted->refusal);
    return Conclude(program, console, converted->refusal ? 1 : 0, 1);
  }
  // Writing onto an input would change it as it is read, or after, as cat refuses to.
  if (const std::optional<platform::FileIdentity> output =
          system.terminal.FileBehind(platform::Terminal::Stream::kOutput);
      output && (converted->input->Refusal("stdout", *output) ||
                 OtherInputsOfTheRun(system.inputs, options.other_inputs).contains(Key(*output)))) {
    ReportFailure(program, console, file, Error("input file is output file"));
    return Conclude(program, console, 1, 1);
  }
  const WriteBytes onto_stdout = [&](tonecrate::ByteView bytes) -> Status {
    const std::optional<platform::SystemError> failure =
        platform::WriteEvery(bytes, [&](tonecrate::ByteView rest) {
          return system.terminal.WriteStream(platform::Terminal::Stream::kOutput, rest);
        });
    if (failure) return FileSystemError("write", "stdout", *failure);
    return {};
  };
  if (Status written = converted->write_to_stdout(onto_stdout, *converted); !written) {
    ReportFailure(program, console, file, written.error());
    return Conclude(program, console, 1, 1);
  }
  if (!options.quiet) {
    ReportWarning(program, console, file, *converted);
    console.Err(Shown(file) + " -> stdout: " + converted->description + "\n");
  }
  return kSuccessStatus;
}

// Converts the files on the worker threads and puts them in place, and prints their lines, in
// the order of the arguments.
int ConvertAll(const BatchProgram& program, const BatchOptions& options, Console& console,
               const platform::System& system, const ConvertFile& convert) {
  if (options.to_stdout || options.files.front() == kStandardStream) {
    return ConvertToStandardOutput(program, options, console, system, convert);
  }
  // One directory holds every output, or each lies beside its input.
  std::shared_ptr<const OutputDirectory> shared_directory;
  if (!options.output.empty() && !options.describe_only) {
    if (Status made = CreateOutputDirectory(system.outputs, options.output); !made) {
      console.Err(std::string(program.name) + ": " + made.error().message() + "\n");
      return kFailureStatus;
    }
    shared_directory = std::make_shared<const OutputDirectory>(
        system.outputs, options.output, TemporaryOwner{program.name, system.process});
    // The directory's own failure, once, rather than each file's for it.
    if (const platform::SystemResult<platform::OutputFiles::Directory>& opened =
            shared_directory->opened();
        !opened) {
      console.Err(std::string(program.name) + ": " +
                  FileSystemError("open", options.output, opened.error()).message() + "\n");
      return kFailureStatus;
    }
    shared_directory->RemoveDeadRunsFiles();
  } else if (!options.describe_only) {
    std::set<std::string> beside;
    for (const std::string& file : options.files) {
      const std::string directory = OutputLocationFor(file, "", program.extension).directory;
      if (beside.insert(directory).second) {
        OutputDirectory(system.outputs, directory, TemporaryOwner{program.name, system.process})
            .RemoveDeadRunsFiles();
      }
    }
  }
  std::uint64_t input_bytes = 0;
  if (options.jobs == 0 && program.bytes_per_job != 0) {
    for (const std::string& file : options.files) {
      if (const platform::SystemResult<std::uint64_t> size = system.inputs.SizeOf(file)) {
        input_bytes += *size;
      }
    }
  }
  const unsigned jobs = options.jobs != 0 ? options.jobs
                                          : DefaultJobs(program, system.process.ProcessorCount(),
                                                        options.files.size(), input_bytes);
  // The processors beyond the jobs that run at once are theirs to share.
  const unsigned threads_per_job =
      std::max(system.process.ProcessorCount() /
                   static_cast<unsigned>(std::clamp<std::size_t>(options.files.size(), 1, jobs)),
               1u);
  std::size_t failed = 0;
  const FilesByIdentity inputs =
      options.describe_only ? FilesByIdentity() : InputsOfTheRun(system.inputs, options.files);
  const FilesByIdentity other_inputs =
      options.describe_only ? FilesByIdentity()
                            : OtherInputsOfTheRun(system.inputs, options.other_inputs);
  WrittenFiles written;
  RunInOrder<Result<BatchConverted, Error>>(
      options.files.size(), jobs, 2 * std::size_t{jobs},
      [&](std::size_t i) -> Result<BatchConverted, Error> {
        // On a worker thread, where an exception would end the process.
        try {
          const std::string& file = options.files[i];
          return ConvertOnFewerThreads(
              convert, BatchJob{program.name, file,
                                OutputLocationFor(file, options.output, program.extension),
                                shared_directory, options.describe_only, false,
                                ProgressShower(options, console), threads_per_job});
        } catch (const std::bad_alloc&) {
          return tonecrate::OutOfMemoryError();
        }
      },
      [&](std::size_t i, Result<BatchConverted, Error>& converted, bool alone) {
        // What the other conversions held may be what this one lacked, for its file or for
        // its name.
        if (!converted && RedoAloneFor(converted.error(), alone)) return Taken::kRedoAlone;
        const std::string& file = options.files[i];
        Status done;
        if (!converted) {
          done = std::move(converted).error();
        } else if (converted->staged) {
          done = Commit(*converted, options.force, inputs, other_inputs, written);
          if (!done && RedoAloneFor(done.error(), alone)) return Taken::kRedoAlone;
        }
        if (!done) {
          ReportFailure(program, console, file, done.error());
          ++failed;
          // Without the directory no other file can be written: said once, as the files
          // after it fail with it.
          if (shared_directory && shared_directory->opened()->WasRemoved()) {
            failed += options.files.size() - i - 1;
            return Taken::kStop;
          }
          return Taken::kNext;
        }
        if (options.describe_only) {
          if (!options.quiet) console.Out(file + ": " + converted->description + "\n");
          if (converted->refusal) {
            ReportFailure(program, console, file, *converted->refusal);
            ++failed;
          }
          return Taken::kNext;
        }
        if (!options.quiet) {
          ReportWarning(program, console, file, *converted);
          console.Out(file + " -> " +
                      OutputLocationFor(file, options.output, program.extension).path + ": " +
                      converted->description + "\n");
        }
        return Taken::kNext;
      });
  return Conclude(program, console, failed, options.files.size());
}

}  // namespace

std::function<void(std::string_view)> ProgressShower(const BatchOptions& options,
                                                     Console& console) {
  if (options.quiet || options.describe_only || !console.shows_progress()) return nullptr;
  return [&console](std::string_view text) { console.ShowProgress(text); };
}

unsigned DefaultJobs(const BatchProgram& program, unsigned processors, std::size_t files,
                     std::uint64_t input_bytes) {
  processors = std::max(processors, 1u);
  if (program.bytes_per_job == 0 || files == 0) return processors;
  const std::uint64_t by_size = input_bytes / files / program.bytes_per_job;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(by_size, 1, processors));
}

BatchAction DecideBatchAction(const BatchOptions& options, std::string& message) {
  if (options.help) return BatchAction::kShowHelp;
  if (options.version) return BatchAction::kShowVersion;
  if (options.files.empty()) {
    message = "no input files";
    return BatchAction::kUsageError;
  }
  const bool from_stdin =
      std::find(options.files.begin(), options.files.end(), kStandardStream) != options.files.end();
  if ((options.to_stdout || from_stdin) && options.files.size() > 1) {
    message =
        from_stdin ? "standard input is read alone, as the only FILE" : "'--stdout' takes one FILE";
    return BatchAction::kUsageError;
  }
  // Standard output takes the one output there is: a directory for it would go unused.
  if ((options.to_stdout || from_stdin) && !options.output.empty()) {
    message = from_stdin ? "standard input is converted onto standard output: '--output' goes "
                           "without it"
                         : "'--stdout' and '--output' contradict each other";
    return BatchAction::kUsageError;
  }
  return BatchAction::kConvert;
}

std::string NameWithoutExtension(std::string_view path) {
  const std::size_t separator = path.find_last_of(kPathSeparators);
  std::string name(path.substr(separator == std::string_view::npos ? 0 : separator + 1));
  // Only the last extension goes, so "a.tar.gz" becomes "a.tar". A dot at position 0 is kept, so
  // ".hidden" stays whole.
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    name.resize(dot);
  }
  return name;
}

OutputLocation OutputLocationFor(const std::string& input, const std::string& output_directory,
                                 std::string_view extension) {
  const std::size_t separator = input.find_last_of(kPathSeparators);
  const std::size_t name_start = separator == std::string::npos ? 0 : separator + 1;
  const std::string name = NameWithoutExtension(input) + std::string(extension);
  if (output_directory.empty()) {
    const std::string beside = input.substr(0, name_start);
    return {beside.empty() ? "." : beside, name, beside + name};
  }
  // A directory written without a separator takes the one FILE is written with, so that the
  // line does not mix them ("sounds\\A.VAGp -> wav\\A.wav" on Windows).
  const bool bare = output_directory.find_first_of(kPathSeparators) == std::string::npos;
  if (bare && separator != std::string::npos && input[separator] == '\\') {
    return {output_directory, name, output_directory + '\\' + name};
  }
  return {output_directory, name, JoinPath(output_directory, name)};
}

Result<Input> OpenBatchInput(const platform::System& system, const std::string& input,
                             InputAccess access, const StreamBound& bound) {
  std::string description = "the file being converted";
  if (input == kStandardStream) {
    if (access == InputAccess::kAsItComes) {
      return Input::OpenAsItComes(system.inputs, input, "", std::move(description));
    }
    return Input::ReadStandardInput(system.inputs, "", std::move(description), bound);
  }
  // On Windows a wildcard left in a FILE is a pattern that matched nothing: no name holds one.
  if (kHostFileNameRules == FileNameRules::kWindows &&
      input.find_first_of("*?") != std::string::npos) {
    return Error("no file matches this pattern");
  }
  if (access == InputAccess::kWhole) {
    return Input::Read(system.inputs, input, "", std::move(description), bound);
  }
  if (access == InputAccess::kAsItComes) {
    return Input::OpenAsItComes(system.inputs, input, "", std::move(description));
  }
  return Input::Open(system.inputs, input, "", std::move(description), bound);
}

// Follows the chain of causes to its innermost error and returns that message; an error without a
// cause gives its own.
std::string Cause(const Error& error) {
  const Error* cause = &error;
  while (cause->cause() != nullptr) cause = cause->cause();
  return cause->message();
}

Result<BatchConverted, Error> StageOutput(const platform::System& system, const BatchJob& job,
                                          BatchConverted converted, std::uint64_t size,
                                          const WriteOutput& write) {
  if (job.to_stdout) {
    converted.write_to_stdout = write;
    return converted;
  }
  converted.directory = job.directory != nullptr ? job.directory
                                                 : std::make_shared<const OutputDirectory>(
                                                       system.outputs, job.output.directory,
                                                       TemporaryOwner{job.program, system.process});
  // A directory where the output goes is said before anything is written.
  if (const platform::SystemResult<platform::OutputFiles::Directory>& opened =
          converted.directory->opened()) {
    const platform::SystemResult<platform::OutputFiles::EntryInfo> there =
        opened->InspectEntry(job.output.name);
    if (there && there->directory) return Error(job.output.path + " is a directory");
  }
  Result<StagedFile, StageFailure> staged =
      StagedFile::Create(*converted.directory, job.output.name, job.output.path);
  if (!staged) return std::move(staged).error().error;
  if (Result<void, StageFailure> reserved = staged->Reserve(size); !reserved) {
    return std::move(reserved).error().error;
  }
  const WriteBytes append = [&](tonecrate::ByteView bytes) -> Status {
    if (Result<void, StageFailure> appended = staged->Append(bytes); !appended) {
      return std::move(appended).error().error;
    }
    return {};
  };
  if (Status written = write(append, converted); !written) return written.error();
  if (Result<void, StageFailure> finished = staged->Finish(); !finished) {
    return std::move(finished).error().error;
  }
  converted.staged = std::move(staged).value();
  return converted;
}

int RunBatch(const BatchRun& run, const platform::System& system, const ConvertFile& convert) {
  Console console(system.terminal);
  int status = kSuccessStatus;
  switch (run.action) {
    case BatchAction::kUsageError:
      status = ReportUsageError(console, run.program.name, run.usage_message);
      break;
    case BatchAction::kShowHelp:
      console.OutOwnText(run.help);
      break;
    case BatchAction::kShowVersion:
      console.OutOwnText(run.version);
      break;
    case BatchAction::kConvert:
      status = ConvertAll(run.program, run.options, console, system, convert);
      break;
  }
  status = ConcludeRun(console, run.program.name, status);
  // A window that goes with the program would take its lines with it.
  if (system.process.OwnsConsoleWindow()) {
    console.Out("Press any key to close this window.\n");
    system.process.WaitForKeyPress();
  }
  return status;
}

}  // namespace cli
