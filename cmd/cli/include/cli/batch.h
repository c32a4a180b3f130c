// What the converters share (vag2wav, VAG to WAV; wav2vag, WAV to VAG): the options every one
// takes, where each FILE's output goes, and the run that converts the files on worker threads,
// puts each output in place and prints its line in the order of the arguments, goes on after a
// file that fails, and ends with the exit status.
#ifndef CLI_BATCH_H_
#define CLI_BATCH_H_

#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/gnu_options.h"
#include "cli/inputs.h"
#include "cli/option_table.h"
#include "cli/output_directory.h"
#include "cli/staged_file.h"
#include "platform/system.h"
#include "tonecrate/result.h"

namespace cli {

// Which converter runs, for its messages and its outputs' names.
struct BatchProgram {
  std::string_view name;       // "vag2wav"
  std::string_view extension;  // ".wav", in place of each FILE's extension
  std::string_view output;     // "WAV file", as the messages call an output
  // How many bytes of input a job should have on average to be worth one more at a time: a
  // small file costs the system more to put in place, in a directory every job writes to, than
  // it costs to convert. 0: one job per processor whatever the files.
  std::uint64_t bytes_per_job = 0;
};

// The files converted at a time where --jobs does not say: one per processor, fewer for small
// files, as `program` says.
unsigned DefaultJobs(const BatchProgram& program, unsigned processors, std::size_t files,
                     std::uint64_t input_bytes);

// The FILE that stands for standard input, whose output goes to standard output.
inline constexpr std::string_view kStandardStream = "-";
inline constexpr unsigned kMaxJobs = 256;

// The exit statuses.
inline constexpr int kSuccessStatus = 0;
inline constexpr int kFailureStatus = 1;
inline constexpr int kUsageStatus = 2;

// A file the run reads besides its FILEs (wav2vag's --like), described as a refusal names it
// ("the sound --like names").
struct OtherInput {
  std::string path;
  std::string description;
};

// The options that every converter takes.
struct BatchOptions {
  std::string output;          // a directory for the outputs; empty: beside each input
  bool to_stdout = false;      // the output goes to standard output
  bool force = false;          // replace outputs that exist; write to a terminal
  bool describe_only = false;  // print what each file holds and write nothing
  bool quiet = false;          // no line for each file converted
  unsigned jobs = 0;           // files converted at a time; 0: DefaultJobs
  bool help = false;
  bool version = false;
  std::vector<std::string> files;
  // No output replaces one of these, nor does standard output write onto one.
  std::vector<OtherInput> other_inputs;
};

// Reads a whole number that is all of `text` into `value`.
template <typename Number>
bool ReadWholeNumber(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The rows of the option table for what BatchOptions holds, for a `Values` that holds them as
// `batch`, each with the converter's own words for its usage.
template <typename Values>
constexpr OptionSpec<Values> OutputOption(std::string_view usage) {
  return {.name = "output",
          .alias = "o",
          .value_name = "DIR",
          .usage = usage,
          .take = [](Values& values, std::string_view value) -> tonecrate::Status {
            if (value.empty()) return tonecrate::Error("a directory was expected");
            values.batch.output = value;
            return {};
          }};
}
template <typename Values>
constexpr OptionSpec<Values> StdoutOption(std::string_view usage) {
  return {.name = "stdout",
          .alias = "c",
          .usage = usage,
          .take = [](Values& values, std::string_view) -> tonecrate::Status {
            values.batch.to_stdout = true;
            return {};
          }};
}
template <typename Values>
constexpr OptionSpec<Values> ForceOption(std::string_view usage) {
  return {.name = "force",
          .alias = "f",
          .usage = usage,
          .take = [](Values& values, std::string_view) -> tonecrate::Status {
            values.batch.force = true;
            return {};
          }};
}
template <typename Values>
constexpr OptionSpec<Values> QuietOption() {
  return {.name = "quiet",
          .alias = "q",
          .usage = "print no line for each FILE converted, errors only",
          .take = [](Values& values, std::string_view) -> tonecrate::Status {
            values.batch.quiet = true;
            return {};
          }};
}
template <typename Values>
constexpr OptionSpec<Values> JobsOption(
    std::string_view usage = "convert N files at a time; 0, the default: one per processor") {
  return {.name = "jobs",
          .alias = "j",
          .value_name = "N",
          .usage = usage,
          .take = [](Values& values, std::string_view value) -> tonecrate::Status {
            unsigned jobs = 0;
            if (!ReadWholeNumber(value, jobs) || jobs > kMaxJobs) {
              return tonecrate::Error("a whole number from 0 to " + std::to_string(kMaxJobs) +
                                      " was expected");
            }
            values.batch.jobs = jobs;
            return {};
          }};
}
template <typename Values>
constexpr OptionSpec<Values> HelpOption() {
  return {.name = "help",
          .alias = "h",
          .usage = "show this help and exit",
          .take = [](Values& values, std::string_view) -> tonecrate::Status {
            values.batch.help = true;
            return {};
          }};
}
template <typename Values>
constexpr OptionSpec<Values> VersionOption() {
  return {.name = "version",
          .alias = "V",
          .usage = "show the version and exit",
          .take = [](Values& values, std::string_view) -> tonecrate::Status {
            values.batch.version = true;
            return {};
          }};
}

// What a converter's command line asks for.
enum class BatchAction { kConvert, kShowHelp, kShowVersion, kUsageError };

// --help, then --version, win over everything else; then the files must be there, and standard
// input or --stdout stand alone. The message is a usage error's.
BatchAction DecideBatchAction(const BatchOptions& options, std::string& message);

// A converter's command line read: what it asks for, its options, and a usage error's message.
template <typename Values>
struct BatchCommandLine {
  BatchAction action = BatchAction::kConvert;
  Values options;
  std::string message;
};

// `arguments` (without the program's own name) read by `table`, into a `Values` that holds the
// converters' options as `batch`. Options may stand anywhere among the files, short switches may
// be bundled ("-fq"), and a short option's value may follow it at once ("-j4").
template <typename Values>
BatchCommandLine<Values> ReadBatchCommandLine(std::span<const OptionSpec<Values>> table,
                                              std::span<const std::string> arguments) {
  BatchCommandLine<Values> result;
  if (std::optional<std::string> error =
          ReadGnuOptions(table, arguments, result.options, result.options.batch.files)) {
    result.action = BatchAction::kUsageError;
    result.message = std::move(*error);
    return result;
  }
  result.action = DecideBatchAction(result.options.batch, result.message);
  return result;
}

// Where FILE's output goes: its name, FILE's with the program's extension in place of its own,
// in `output_directory`, or beside FILE when that is empty. The path is written with the
// separator the directory is written with, or where it has none the one FILE is written with
// (a backslash is one on Windows alone), and no second one after a separator.
struct OutputLocation {
  std::string directory;  // as the system takes it: "." for the working directory
  std::string name;
  std::string path;  // for the messages
};
OutputLocation OutputLocationFor(const std::string& input, const std::string& output_directory,
                                 std::string_view extension);

// How one file is to be converted.
struct BatchJob {
  std::string_view program;  // the converter's name, whose its temporary files are
  std::string input;         // as given; "-" for standard input
  OutputLocation output;
  // The directory every output goes into, or null when each goes beside its input.
  std::shared_ptr<const OutputDirectory> directory;
  bool describe_only = false;
  bool to_stdout = false;  // written by `write_to_stdout` instead
  // Shows how far a long conversion has got (see Console::ShowProgress); null where nothing
  // is to be shown: standard error is no terminal, or --quiet was given.
  std::function<void(std::string_view)> show_progress;
  // The processors the job may use besides the others' jobs: the machine's, shared among them.
  unsigned threads = 1;
};

struct BatchConverted;
// Writes bytes of the output where it goes (a staged file, or standard output).
using WriteBytes = std::function<tonecrate::Status(tonecrate::ByteView)>;
// Writes the whole output of a conversion with `write`.
using WriteOutput = std::function<tonecrate::Status(const WriteBytes&, const BatchConverted&)>;

// One file converted, its output staged, or ready to be written to standard output.
struct BatchConverted {
  // The file converted, held until its output is in place, which must not replace it.
  std::optional<Input> input;
  std::string description;
  // What is wrong with the input although it converts, for a line of its own on standard error
  // when the output is in place ("data cut short (1000 of 2048 bytes)").
  std::optional<std::string> warning;
  // With describe_only: what a conversion would refuse, if anything.
  std::optional<tonecrate::Error> refusal;
  // The directory the output is staged in, which outlives the staged file.
  std::shared_ptr<const OutputDirectory> directory;
  std::optional<StagedFile> staged;
  // With to_stdout: the output of this conversion, written onto standard output when its turn
  // comes.
  WriteOutput write_to_stdout;
};

// What a converter does with one file, on a worker thread. The error is the file's message,
// without the file's name.
using ConvertFile =
    std::function<tonecrate::Result<BatchConverted, tonecrate::Error>(const BatchJob&)>;

// How a converter reads its inputs: a regular file at offsets where its bytes are wanted, or
// whole into memory; anything else whole into memory, or once as it comes. Either way a file
// that changes or shrinks meanwhile fails that file alone.
enum class InputAccess { kAtOffsets, kWhole, kAsItComes };

// The input of a job, as `access` says; standard input is read whole, except as it comes. A
// stream read whole is read as `bound` says.
tonecrate::Result<Input> OpenBatchInput(const platform::System& system, const std::string& input,
                                        InputAccess access, const StreamBound& bound = {});

// The message of what failed, without the context of the layers above: for an input, what the
// system said of it.
std::string Cause(const tonecrate::Error& error);

// `converted` with its output staged: in the job's directory, named for the job, holding what
// `write` writes, `size` bytes, room for which is set aside first. For a job to standard output,
// `write` is kept as `write_to_stdout` instead.
tonecrate::Result<BatchConverted, tonecrate::Error> StageOutput(const platform::System& system,
                                                                const BatchJob& job,
                                                                BatchConverted converted,
                                                                std::uint64_t size,
                                                                const WriteOutput& write);

// Shows a long job's progress on the console, where it is a terminal and the run is neither
// quiet nor only describing; nothing otherwise.
std::function<void(std::string_view)> ProgressShower(const BatchOptions& options, Console& console);

// The last part of `path` without its extension: "a/b.wav" gives "b". A dot that starts the
// name begins no extension.
std::string NameWithoutExtension(std::string_view path);

// What a converter's command line asks for, and the texts it may show.
struct BatchRun {
  const BatchProgram& program;
  BatchAction action;
  const BatchOptions& options;
  const std::string& usage_message;  // with kUsageError
  std::string help;
  std::string version;
};

// The run of a converter: the usage error, the help or version screen, or the conversions; then
// the failure of standard output, if any, and a window that goes with the program held open
// until a key is pressed. Returns the exit status: 0 when every file was converted, 1 when any
// failed (or standard output could not be written), 2 for a usage error.
int RunBatch(const BatchRun& run, const platform::System& system, const ConvertFile& convert);

}  // namespace cli

#endif  // CLI_BATCH_H_
