// Runs a built program the way a user does and captures everything it leaves behind.
#ifndef TESTS_SUPPORT_SUBPROCESS_H_
#define TESTS_SUPPORT_SUBPROCESS_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace toolkit::testing {

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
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

// The program named `name` in a directory of PATH, if there is one.
std::optional<std::filesystem::path> FindProgram(const std::string& name);

// Runs `program` with `arguments` in `working_directory`.
ProcessResult RunProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& working_directory,
                         OutputTarget output = OutputTarget::kCapture);

}  // namespace toolkit::testing

#endif  // TESTS_SUPPORT_SUBPROCESS_H_
