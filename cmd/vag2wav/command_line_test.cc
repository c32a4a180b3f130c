/*
 * Checks ParseCommandLine against tables of argument lists: one test compares the options read
 * from lines that lead to a conversion, the other the action and the exact message. Each row is
 * parsed afresh, with no file system behind it, so rows do not depend on each other and a new case
 * is a new row.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vag2wav {
namespace {

using Action = cli::BatchAction;

// Puts each argument in brackets for the trace of a failing row, so that an empty argument still
// shows and one holding a space is not taken for two.
std::string Describe(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += "[" + argument + "] ";
  return text;
}

TEST(ParseCommandLineTest, ReadsOptionsTheCommonWays) {
  struct Row {
    std::vector<std::string> arguments;
    std::string output;
    bool force;
    bool info;
    unsigned jobs;
    std::vector<std::string> files;
    // The defaults of these last two members let a row that uses neither switch end at its files.
    bool quiet = false;
    bool to_stdout = false;
  };
  // In "-fj4" the f is a switch and j takes the rest of the bundle, which gives force and 4 jobs.
  // Of "-j", "8" and "--jobs=2" the later wins, so 2 is expected.
  const Row rows[] = {
      {{"a.VAGp"}, "", false, false, 0, {"a.VAGp"}},
      {{"-o", "out", "a", "b"}, "out", false, false, 0, {"a", "b"}},
      {{"--output", "out", "a"}, "out", false, false, 0, {"a"}},
      {{"--output=out", "a"}, "out", false, false, 0, {"a"}},
      {{"-oout", "a"}, "out", false, false, 0, {"a"}},
      {{"a", "-f", "b", "--info"}, "", true, true, 0, {"a", "b"}},
      {{"-fi", "a"}, "", true, true, 0, {"a"}},
      {{"-fj4", "a"}, "", true, false, 4, {"a"}},
      {{"-j", "8", "--jobs=2", "a"}, "", false, false, 2, {"a"}},
      // 0 jobs: one per processor, as without the option.
      {{"-j0", "a"}, "", false, false, 0, {"a"}},
      {{"-q", "a", "--quiet"}, "", false, false, 0, {"a"}, true},
      {{"-cq", "a"}, "", false, false, 0, {"a"}, true, true},
      {{"--stdout", "a"}, "", false, false, 0, {"a"}, false, true},
      // "--" ends the options; "-" alone is standard input.
      {{"--", "-f", "--output=x"}, "", false, false, 0, {"-f", "--output=x"}},
      {{"-", "-f"}, "", true, false, 0, {"-"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Describe(row.arguments));
    const CommandLine parsed = ParseCommandLine(row.arguments);
    // Ends the test at a row that is refused, printing the parser's message, since its options
    // would not be worth comparing; the checks below go on after a mismatch and show every field
    // that differs.
    ASSERT_EQ(parsed.action, Action::kConvert) << parsed.message;
    EXPECT_EQ(parsed.options.batch.output, row.output);
    EXPECT_EQ(parsed.options.batch.force, row.force);
    EXPECT_EQ(parsed.options.batch.describe_only, row.info);
    EXPECT_EQ(parsed.options.batch.jobs, row.jobs);
    EXPECT_EQ(parsed.options.batch.files, row.files);
    EXPECT_EQ(parsed.options.batch.quiet, row.quiet);
    EXPECT_EQ(parsed.options.batch.to_stdout, row.to_stdout);
  }
}

TEST(ParseCommandLineTest, AnswersHelpAndVersionAndReportsUsageErrors) {
  struct Row {
    std::vector<std::string> arguments;
    Action action;
    std::string message;
  };
  // "--out=x" passes as the beginning of --output, while "--outputs" is longer than the name and
  // matches nothing; its message leaves out "=x". "-fx" is refused for the x alone, f being known.
  // In "-j-1" the "-1" is the value of -j, not another option, and 257 is the first number above
  // the range.
  const Row rows[] = {
      {{"--help"}, Action::kShowHelp, ""},
      {{"a", "-h", "--version"}, Action::kShowHelp, ""},
      {{"-V"}, Action::kShowVersion, ""},
      {{}, Action::kUsageError, "no input files"},
      {{"-f"}, Action::kUsageError, "no input files"},
      {{"--bogus", "a"}, Action::kUsageError, "unknown option '--bogus'"},
      {{"--out=x", "a"}, Action::kConvert, ""},
      {{"--outputs=x", "a"}, Action::kUsageError, "unknown option '--outputs'"},
      {{"-x", "a"}, Action::kUsageError, "unknown option '-x'"},
      {{"-fx", "a"}, Action::kUsageError, "unknown option '-x'"},
      {{"a", "--output"}, Action::kUsageError, "option '--output' needs a value"},
      {{"a", "-o"}, Action::kUsageError, "option '-o' needs a value"},
      {{"--force=yes", "a"}, Action::kUsageError, "option '--force' takes no value"},
      {{"--output=", "a"},
       Action::kUsageError,
       "invalid value '' for option '--output': a directory was expected"},
      {{"-j-1", "a"},
       Action::kUsageError,
       "invalid value '-1' for option '-j': a whole number from 0 to 256 was expected"},
      {{"--jobs", "4x", "a"},
       Action::kUsageError,
       "invalid value '4x' for option '--jobs': a whole number from 0 to 256 was expected"},
      {{"--jobs=257", "a"},
       Action::kUsageError,
       "invalid value '257' for option '--jobs': a whole number from 0 to 256 was expected"},
      // The standard streams take one FILE; a long option may be written as the beginning of
      // its name alone, after two dashes.
      {{"-c", "a", "b"}, Action::kUsageError, "'--stdout' takes one FILE"},
      {{"a", "-"}, Action::kUsageError, "standard input is read alone, as the only FILE"},
      {{"--o", "x", "a"}, Action::kConvert, ""},
      {{"--vers"}, Action::kShowVersion, ""},
      // A usage error wins over help, which is never reached.
      {{"--bogus", "--help"}, Action::kUsageError, "unknown option '--bogus'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Describe(row.arguments));
    const CommandLine parsed = ParseCommandLine(row.arguments);
    EXPECT_EQ(parsed.action, row.action);
    // Compared for every row, so a line that is accepted must also leave the message empty.
    EXPECT_EQ(parsed.message, row.message);
  }
}

}  // namespace
}  // namespace vag2wav
