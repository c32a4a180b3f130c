// The programs' two output streams. Each call writes one whole message at once, so that no
// line is ever held back in a buffer or split between writes, and a failure of standard output
// is kept for the end of the program, where it fails the run.
#ifndef CLI_CONSOLE_H_
#define CLI_CONSOLE_H_

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "cli/report.h"
#include "platform/system_error.h"
#include "platform/terminal.h"
#include "tonecrate/result.h"

namespace cli {

class Console {
 public:
  explicit Console(platform::Terminal& terminal);

  // One message of one or more whole lines, written in one call; true when it was written.
  // On a terminal, everything before the message's final line feeds is shown with its control
  // characters and its bytes that are not UTF-8 escaped (the program's own words hold none),
  // so that names and paths from outside can neither steer the terminal nor break the line.
  // To a pipe or a file every byte goes out as it is.
  bool Out(std::string_view message);
  bool Err(std::string_view message);
  // A text of the program's own of several lines, a help screen: written as it is everywhere,
  // never escaped.
  bool OutOwnText(std::string_view text);

  // How far a long job has got, on a line of its own on standard error where that is a
  // terminal (nothing elsewhere): each call writes over the last, and the next message written
  // to a terminal clears it first, in the same write. From any thread.
  void ShowProgress(std::string_view text);
  bool shows_progress() const { return error_is_terminal_; }

  // `message` as Out or Err would write it to `stream`, for a line that is written later by
  // other means (the fault handler's).
  std::string Shown(platform::Terminal::Stream stream, std::string_view message) const;

  // The first failure to write standard output, if any.
  const std::optional<platform::SystemError>& output_failure() const { return output_failure_; }

 private:
  bool Write(platform::Terminal::Stream stream, std::string_view text);
  static std::string ShownOnTerminal(std::string_view message);

  platform::Terminal& terminal_;
  bool output_is_terminal_;
  bool error_is_terminal_;
  std::optional<platform::SystemError> output_failure_;
  std::mutex writing_;
  bool progress_shown_ = false;
};

// Prints `error`'s line on standard output, or on standard error where standard output fails.
void ReportError(Console& console, const tonecrate::Error& error);

// The exit status of a program whose work `failed` or not: 1 also when standard output could
// not be written, which is then reported once on standard error.
int ExitStatus(Console& console, bool failed);

}  // namespace cli

#endif  // CLI_CONSOLE_H_
