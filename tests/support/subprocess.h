// Runs a built program the way a user does and captures everything it leaves behind.
#ifndef TESTS_SUPPORT_SUBPROCESS_H_
#define TESTS_SUPPORT_SUBPROCESS_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace platform::testing {

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  int signal = 0;        // the signal that ended it, if one did (not on Windows)
  std::string out;
  std::string err;  // empty when the streams were merged into `out`
};

// Where the program's standard output goes.
enum class OutputTarget {
  kCapture,     // a file, read into ProcessResult::out
  kMerged,      // the same file as standard error, so that their order can be checked
  kClosed,      // no standard output at all
  kFullDevice,  // /dev/full, where every write fails for want of space (not on Windows)
  kBrokenPipe,  // a pipe whose reader is gone, SIGPIPE ignored (not on Windows)
};

#ifdef _WIN32
// Runs `program` with `command_line` as it stands, the program's own name first: quotes and
// all, as a console hands it over.
ProcessResult RunCommandLine(const std::filesystem::path& program, const std::string& command_line,
                             const std::filesystem::path& working_directory);
#endif

// A run as a golden file keeps it: the command line, then standard output, standard error and
// the exit status, each under a heading of its own.
std::string Transcript(const std::string& program, const std::vector<std::string>& arguments,
                       const ProcessResult& result);

// The program named `name` in a directory of PATH, if there is one.
std::optional<std::filesystem::path> FindProgram(const std::string& name);

// Runs `program` with `arguments` in `working_directory`, its standard input the file at
// `input` (by default an empty one).
ProcessResult RunProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& working_directory,
                         OutputTarget output = OutputTarget::kCapture,
                         const std::filesystem::path& input = {});

#ifndef _WIN32
// A program started with its standard output on a pipe that holds a single page, read by the
// test as it chooses: the program stops at its next line whenever the test stops reading, so
// that the test can act at a point of the run of its choice (change a file, send a signal).
class PipedProcess {
 public:
  PipedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& working_directory);
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;
  // Kills the program if it still runs.
  ~PipedProcess();

  // Reads standard output until it holds `text`, or ends; false when it ended first.
  bool ReadUntil(const std::string& text);
  void Signal(int signal_number);
  // Reads the rest of standard output and waits for the end.
  ProcessResult Finish();

 private:
  int pid_ = -1;
  int output_ = -1;
  std::string out_;
  TempDir capture_;
};
#endif

}  // namespace platform::testing

#endif  // TESTS_SUPPORT_SUBPROCESS_H_
