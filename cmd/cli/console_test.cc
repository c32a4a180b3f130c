/*
 * Runs Console against a fake terminal that collects what each stream receives. One test compares
 * escaped and raw output, the other makes standard output fail and follows the error to standard
 * error and into the exit status.
 */
#include "cli/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/fake_system.h"

namespace cli {
namespace {

using platform::testing::FakeTerminal;

// Holds an escape character, a line feed inside the line and the byte 0xff, which UTF-8 never
// uses, before the one line feed that ends the message.
const std::string kNameLine = "mono file named \x1b[2Jx\ny\xff found\n";

TEST(ConsoleTest, ShowsOutsideTextRawToFilesAndEscapedToTerminals) {
  for (const bool on_terminal : {false, true}) {
    SCOPED_TRACE(on_terminal);
    FakeTerminal terminal;
    // Set before the Console is built, because its constructor asks once whether each stream is a
    // terminal and keeps the answers.
    terminal.output_terminal = on_terminal;
    terminal.error_terminal = on_terminal;
    Console console(terminal);
    EXPECT_TRUE(console.Out(kNameLine));
    EXPECT_TRUE(console.Err("Incorrect Usage: flag provided but not defined: -\x07\n\n"));
    // A screen of the program's own keeps its line feeds on a terminal too.
    EXPECT_TRUE(console.OutOwnText("NAME:\n   x\n"));
    // On a terminal the inner line feed turns into the four characters \x0a, while the final one
    // still ends the line.
    const std::string shown_line =
        on_terminal ? "mono file named \\x1b[2Jx\\x0ay\\xff found\n" : kNameLine;
    EXPECT_EQ(terminal.output, shown_line + "NAME:\n   x\n");
    EXPECT_EQ(terminal.error, on_terminal
                                  ? "Incorrect Usage: flag provided but not defined: -\\x07\n\n"
                                  : "Incorrect Usage: flag provided but not defined: -\x07\n\n");
    // Each message is one write.
    EXPECT_EQ(terminal.stream_writes.size(), 3u);
    EXPECT_EQ(ExitStatus(console, false), 0);
  }
}

TEST(ConsoleTest, AFailedStandardOutputFailsTheRunOnce) {
  FakeTerminal terminal;
  terminal.output_error = ENOSPC;
  Console console(terminal);
  EXPECT_FALSE(console.Out("found 2 VAG entries\n"));
  EXPECT_FALSE(console.Out("more\n"));
  // The error line that standard output cannot take goes to standard error.
  ReportError(console, tonecrate::Error("failed to read WAD file: boom"));
  // Nothing else failed, as `false` says, so the 1 comes from the failure that Console kept.
  EXPECT_EQ(ExitStatus(console, false), 1);
  // Three writes to standard output failed, yet the failure is told once, and after the error
  // line, since ExitStatus runs last.
  EXPECT_EQ(terminal.error,
            "Error: failed to read WAD file: boom\n"
            "Error: failed to write standard output: " +
                std::string(std::strerror(ENOSPC)) + "\n");
  EXPECT_EQ(terminal.output, "");
}

}  // namespace
}  // namespace cli
