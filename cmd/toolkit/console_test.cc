/*
 * Runs Console against fake system calls that record what reaches each stream, checking how text
 * is shown on files and terminals, and how a failing standard output changes the error lines and
 * the exit status.
 */
#include "toolkit/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/fake_system_calls.h"

namespace toolkit {
namespace {

using testing::FakeSystemCalls;

// Holds an escape byte, a line feed in the middle, a byte that is not valid UTF-8 and a closing
// line feed.
const std::string kNameLine = "mono file named \x1b[2Jx\ny\xff found\n";

TEST(ConsoleTest, ShowsOutsideTextRawToFilesAndEscapedToTerminals) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    FakeSystemCalls system;
    system.output_terminal = terminal;
    system.error_terminal = terminal;
    Console console(system);
    EXPECT_TRUE(console.Out(kNameLine));
    EXPECT_TRUE(console.Err("Incorrect Usage: flag provided but not defined: -\x07\n\n"));
    // A screen of the program's own keeps its line feeds on a terminal too.
    EXPECT_TRUE(console.OutText("NAME:\n   x\n"));
    // On a terminal the inner line feed becomes \x0a, while the closing one still ends the line.
    const std::string shown_line =
        terminal ? "mono file named \\x1b[2Jx\\x0ay\\xff found\n" : kNameLine;
    EXPECT_EQ(system.output, shown_line + "NAME:\n   x\n");
    EXPECT_EQ(system.error, terminal ? "Incorrect Usage: flag provided but not defined: -\\x07\n\n"
                                     : "Incorrect Usage: flag provided but not defined: -\x07\n\n");
    // Each message is one write.
    EXPECT_EQ(system.stream_writes.size(), 3u);
    EXPECT_EQ(ExitStatus(console, false), 0);
  }
}

TEST(ConsoleTest, AFailedStandardOutputFailsTheRunOnce) {
  FakeSystemCalls system;
  // Makes writes to standard output fail, so both Out calls below return false.
  system.output_error = ENOSPC;
  Console console(system);
  EXPECT_FALSE(console.Out("found 2 VAG entries\n"));
  EXPECT_FALSE(console.Out("more\n"));
  // The error line that standard output cannot take goes to standard error.
  ReportError(console, tonecrate::Error("failed to read WAD file: boom"));
  EXPECT_EQ(ExitStatus(console, false), 1);
  // Two failed Out calls leave a single write error, placed after the program's own.
  EXPECT_EQ(system.error,
            "Error: failed to read WAD file: boom\n"
            "Error: failed to write standard output: " +
                std::string(std::strerror(ENOSPC)) + "\n");
  EXPECT_EQ(system.output, "");
}

}  // namespace
}  // namespace toolkit
