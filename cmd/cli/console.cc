/*
 * Writes messages to standard output and standard error, escaping what Out and Err are given when
 * the stream is a terminal. The constructor asks once which streams are terminals. Out, Err and
 * OutOwnText all end in Write, which shares a mutex and a flag with ShowProgress, so that a
 * progress line is cleared before other text follows it on a terminal. Write also keeps the first
 * failure of standard output, which ExitStatus reports, so ExitStatus belongs after the last
 * output.
 */
#include "cli/console.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "cli/quote.h"
#include "platform/retry.h"

namespace cli {

Console::Console(platform::Terminal& terminal)
    : terminal_(terminal),
      output_is_terminal_(terminal.IsTerminal(platform::Terminal::Stream::kOutput)),
      error_is_terminal_(terminal.IsTerminal(platform::Terminal::Stream::kError)) {}

bool Console::Out(std::string_view message) {
  if (!output_is_terminal_) return Write(platform::Terminal::Stream::kOutput, message);
  return Write(platform::Terminal::Stream::kOutput, ShownOnTerminal(message));
}

bool Console::Err(std::string_view message) {
  if (!error_is_terminal_) return Write(platform::Terminal::Stream::kError, message);
  return Write(platform::Terminal::Stream::kError, ShownOnTerminal(message));
}

std::string Console::Shown(platform::Terminal::Stream stream, std::string_view message) const {
  const bool terminal =
      stream == platform::Terminal::Stream::kOutput ? output_is_terminal_ : error_is_terminal_;
  return terminal ? ShownOnTerminal(message) : std::string(message);
}

// Nothing is escaped here, even on a terminal, so text taken from input belongs in Out.
bool Console::OutOwnText(std::string_view text) {
  return Write(platform::Terminal::Stream::kOutput, text);
}

std::string Console::ShownOnTerminal(std::string_view message) {
  // For "a\nb\n\n" this is 3: "a\nb" is escaped and the last two newlines pass unchanged. For an
  // empty message, or one of newlines alone, npos + 1 wraps to 0 and nothing is escaped.
  const std::size_t end = message.find_last_not_of('\n') + 1;
  return EscapeForTerminal(message.substr(0, end)) + std::string(message.substr(end));
}

// Back to the line's start, and the line cleared to its end.
constexpr std::string_view kClearLine = "\r\x1b[K";

void Console::ShowProgress(std::string_view text) {
  if (!error_is_terminal_) return;
  const std::string shown = std::string(kClearLine) + EscapeForTerminal(text);
  const std::lock_guard<std::mutex> lock(writing_);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(shown.data()),
                                            shown.size());
  (void)platform::WriteEvery(bytes, [&](std::span<const std::uint8_t> rest) {
    return terminal_.WriteStream(platform::Terminal::Stream::kError, rest);
  });
  progress_shown_ = true;
}

// One system write carries the whole text unless the system takes less, in which case the
// rest follows at once.
bool Console::Write(platform::Terminal::Stream stream, std::string_view text) {
  const std::lock_guard<std::mutex> lock(writing_);
  const bool to_terminal =
      stream == platform::Terminal::Stream::kOutput ? output_is_terminal_ : error_is_terminal_;
  // Declared outside the branch because `text` may view it until the write is done.
  std::string cleared;
  // A redirected stream gets no control bytes, and the flag stays set for the next write to a
  // terminal.
  if (progress_shown_ && to_terminal) {
    cleared = std::string(kClearLine).append(text);
    text = cleared;
    progress_shown_ = false;
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  const std::optional<platform::SystemError> failure = platform::WriteEvery(
      bytes,
      [&](std::span<const std::uint8_t> rest) { return terminal_.WriteStream(stream, rest); });
  if (!failure) return true;
  // Later failures do not replace the first; one of standard error shows only in the return value.
  if (stream == platform::Terminal::Stream::kOutput && !output_failure_) output_failure_ = failure;
  return false;
}

void ReportError(Console& console, const tonecrate::Error& error) {
  const std::string line = ErrorLine(error);
  if (!console.Out(line)) console.Err(line);
}

int ExitStatus(Console& console, bool failed) {
  if (const std::optional<platform::SystemError>& failure = console.output_failure()) {
    console.Err("Error: failed to write standard output: " + failure->description + "\n");
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace cli
