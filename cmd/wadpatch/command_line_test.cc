/*
 * Checks ParseCommandLine by its returned action, options and message, and HelpText by the width
 * of its lines. No file is opened, so the paths in the arguments need not exist. Most command
 * lines are kInputs with a few arguments added through With(), which leaves in a case only what it
 * is about. Messages are compared whole, so a change of wording in the parser has to be made here
 * too.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wadpatch {
namespace {

// Just enough to pass the checks on the archive, the dictionary and the game, in three spellings:
// a value after '=', a value as the next argument, and a value attached to a short option.
const std::vector<std::string> kInputs = {"--wad=a.wad", "--dict", "a.dir", "-g1"};

// Works on a copy, so cases do not affect one another. The additions come last: "--game=4" follows
// "-g1" and is still read and refused.
std::vector<std::string> With(std::vector<std::string> more) {
  std::vector<std::string> arguments = kInputs;
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

TEST(ParseCommandLineTest, ReadsTheArchiveTheOutputsAndTheReplacements) {
  // Options follow the two operands here, so an operand must not end the options. "-fq" is two
  // flags in one argument, seen below as `force` and `quiet`.
  const CommandLine parsed = ParseCommandLine(
      With({"-o", "b.wad", "--output-dict=b.dir", "BEEP-440=new.wav", "#3=x=y.VAGp", "--quality=2",
            "--no-loop", "-fq", "--field-unit=16be"}));
  // Stops the test on a refusal, whose message then tells more than the failed fields below would.
  ASSERT_EQ(parsed.action, Action::kPatch) << parsed.message;
  const Options& options = parsed.options;
  EXPECT_EQ(options.wad, "a.wad");
  EXPECT_EQ(options.dict, "a.dir");
  EXPECT_EQ(options.game, 1);
  EXPECT_EQ(options.output, "b.wad");
  EXPECT_EQ(options.output_dict, "b.dir");
  EXPECT_EQ(options.quality, 2u);
  EXPECT_TRUE(options.no_loop);
  EXPECT_EQ(options.field_unit, (tonecrate::OffsetFields{16, tonecrate::ByteOrder::kBigEndian}));
  EXPECT_TRUE(options.batch.force);
  EXPECT_TRUE(options.batch.quiet);
  // The size has to hold before the elements are indexed.
  ASSERT_EQ(options.replacements.size(), 2u);
  EXPECT_EQ(options.replacements[0].name, "BEEP-440");
  EXPECT_EQ(options.replacements[0].file, "new.wav");
  // Split at the first "=": the file's name may hold one.
  EXPECT_EQ(options.replacements[1].name, "#3");
  EXPECT_EQ(options.replacements[1].file, "x=y.VAGp");
  EXPECT_TRUE(ParseCommandLine(With({"--in-place", "A=b"})).options.in_place);
  // A folder in place of NAME=FILE; a dry run needs no output.
  const CommandLine folder = ParseCommandLine(With({"--from=sounds", "--strict", "-n"}));
  EXPECT_EQ(folder.action, Action::kPatch) << folder.message;
  EXPECT_EQ(folder.options.from, "sounds");
  EXPECT_TRUE(folder.options.strict && folder.options.dry_run);
  const CommandLine looped = ParseCommandLine(With({"--in-place", "--loop=0:1.5s", "A=b"}));
  // Stops the test if there is no loop, since the next line reads through the optional. The
  // seconds are kept as the text given, without the "s" that marks them.
  ASSERT_TRUE(looped.options.loop);
  EXPECT_EQ(looped.options.loop->last.seconds, "1.5");
}

TEST(ParseCommandLineTest, AnswersHelpAndVersionAndReportsUsageErrors) {
  // Pairs of a command line and the exact message it must yield. The first row lacks the archive,
  // the dictionary and the game alike and must name the archive, which pins the order of the
  // checks. The rows for --field-unit spell out the library's units in their order, so a change to
  // kOffsetUnits changes them as well.
  const std::pair<std::vector<std::string>, std::string> errors[] = {
      {{"-o", "b", "A=b"}, "no archive (--wad=WAD)"},
      {{"--wad=a", "--game=2", "-o", "b", "A=b"}, "no dictionary (--dict=DIR)"},
      {{"--wad=a", "--dict=d", "-o", "b", "A=b"}, "no game (--game=N)"},
      {With({"-o", "b"}), "no NAME=FILE"},
      {With({"-o", "b", "A"}), "'A' is no NAME=FILE"},
      {With({"-o", "b", "=b"}), "'=b' is no NAME=FILE"},
      {With({"-o", "b", "A="}), "'A=' is no NAME=FILE"},
      {With({"A=b"}), "no output (--output=FILE, or --in-place)"},
      {With({"--in-place", "-o", "b", "A=b"}),
       "'--in-place' writes over the archive and the dictionary: '--output' and '--output-dict' "
       "go without it"},
      {With({"--game=4", "-o", "b", "A=b"}),
       "invalid value '4' for option '--game': game must be either 1, 2, or 3"},
      {With({"--quality=9", "-o", "b", "A=b"}),
       "invalid value '9' for option '--quality': a whole number from 0 to 6 was expected"},
      {With({"--wad=", "-o", "b", "A=b"}),
       "invalid value '' for option '--wad': a file was expected"},
      {With({"--field-unit=2048", "-o", "b", "A=b"}),
       "invalid value '2048' for option '--field-unit': a unit (2048, 1, 16, 512, 4096) and le "
       "or be was expected: 2048le, 16be"},
      {With({"--field-unit=8le", "-o", "b", "A=b"}),
       "invalid value '8le' for option '--field-unit': a unit (2048, 1, 16, 512, 4096) and le "
       "or be was expected: 2048le, 16be"},
      {With({"--loop=0:9", "--no-loop", "-o", "b", "A=b"}),
       "'--loop' and '--no-loop' contradict each other"},
      {With({"-o", "-", "A=b"}),
       "the patched archive and its dictionary go to files: '-' names none"},
      {With({"-o", "b", "--output-dict=-", "A=b"}),
       "the patched archive and its dictionary go to files: '-' names none"},
      {With({"-o", "b", "A=-", "B=-"}), "standard input is read once: one NAME=- at most"},
      {With({"--from=sounds", "-o", "b", "A=b"}),
       "'--from' takes the replacements from FOLDER: no NAME=FILE goes with it"},
      {With({"--strict", "-o", "b", "A=b"}), "'--strict' goes with '--from'"},
      {With({"--from=sounds"}), "no output (--output=FILE, or --in-place)"},
      {With({"--out=b", "A=b"}),
       "option '--out' is ambiguous; possibilities: '--output' '--output-dict'"},
  };
  for (const auto& [arguments, message] : errors) {
    // Names the row in a failure, since the expectations below are the same lines for all of them.
    SCOPED_TRACE(message);
    const CommandLine parsed = ParseCommandLine(arguments);
    EXPECT_EQ(parsed.action, Action::kUsageError);
    EXPECT_EQ(parsed.message, message);
  }
  // Neither line has an archive or an output, and both must still be answered: help and version
  // come before those checks.
  EXPECT_EQ(ParseCommandLine(std::vector<std::string>{"--help", "A"}).action, Action::kShowHelp);
  EXPECT_EQ(ParseCommandLine(std::vector<std::string>{"-V"}).action, Action::kShowVersion);
}

TEST(HelpTextTest, FitsIn80Columns) {
  const std::string help = HelpText();
  // Goes from line break to line break: `end` is the break, so `end - start` is the line's length
  // without it. The walk relies on the help ending in a line break, as `find` would otherwise give
  // npos. Lengths are counted in bytes, which are columns as long as the text is ASCII.
  for (std::size_t start = 0, end; start < help.size(); start = end + 1) {
    end = help.find('\n', start);
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
}

}  // namespace
}  // namespace wadpatch
