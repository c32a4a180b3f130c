/*
 * Tests the command line and the help text without converting anything. The parsing tests run
 * tables of argument lists through ParseCommandLine and compare the options or the exact error
 * message. The help tests hold the wording of the help and of the manual page against the
 * encoder's own constants and table, so a change to the qualities has to be carried into both
 * texts.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace wav2vag {
namespace {

using Action = cli::BatchAction;

// What wav2vag reads beyond what every converter does: the loop, in sample frames or in
// seconds, and the quality.
TEST(ParseCommandLineTest, ReadsTheLoopAndTheQuality) {
  // A point is given one way or the other: where `seconds` is set, `frame` stays 0. The seconds
  // are compared as the text typed without its s, so ".25s" is expected as ".25" and no rounding
  // enters.
  struct Point {
    std::uint64_t frame;
    std::optional<std::string> seconds;
  };
  // Every row names a.wav as its one file, which the loop below checks for all of them; 1 is the
  // quality expected where none is given.
  struct Row {
    std::vector<std::string> arguments;
    std::optional<std::pair<Point, Point>> loop;
    bool no_loop;
    unsigned quality;
    bool automatic = false;  // --loop=auto, near the points where `loop` has them
  };
  const auto loop = [](Point first, Point last) {
    return std::make_optional(std::pair{first, last});
  };
  // Plain --loop=auto still expects a loop to be set, with both points at 0; only `automatic` sets
  // it apart from --loop=0:0.
  const Row rows[] = {
      {{"a.wav"}, std::nullopt, false, 1},
      {{"--loop", "28:1000", "a.wav"}, loop({28, {}}, {1000, {}}), false, 1},
      {{"--loop=0:0", "a.wav"}, loop({0, {}}, {0, {}}), false, 1},
      {{"--loop=0.5s:2s", "a.wav"}, loop({0, "0.5"}, {0, "2"}), false, 1},
      {{"--loop=100:.25s", "a.wav"}, loop({100, {}}, {0, ".25"}), false, 1},
      {{"--loop=auto", "a.wav"}, loop({0, {}}, {0, {}}), false, 1, true},
      {{"--loop=auto:1s:9000", "a.wav"}, loop({0, "1"}, {9000, {}}), false, 1, true},
      {{"a.wav", "--no-loop", "--quality=0"}, std::nullopt, true, 0},
      {{"--quality", "6", "-fq", "a.wav"}, std::nullopt, false, 6},
      // The beginning of one long option's name alone, as getopt_long takes it.
      {{"--qual=2", "--no", "a.wav"}, std::nullopt, true, 2},
  };
  for (const Row& row : rows) {
    const CommandLine parsed = ParseCommandLine(row.arguments);
    ASSERT_EQ(parsed.action, Action::kConvert) << parsed.message;
    // This has to stop the test on a mismatch, since the block below dereferences both loops.
    ASSERT_EQ(parsed.options.loop.has_value(), row.loop.has_value());
    if (row.loop) {
      EXPECT_EQ(parsed.options.loop->first.frame, row.loop->first.frame);
      EXPECT_EQ(parsed.options.loop->first.seconds, row.loop->first.seconds);
      EXPECT_EQ(parsed.options.loop->last.frame, row.loop->second.frame);
      EXPECT_EQ(parsed.options.loop->last.seconds, row.loop->second.seconds);
      EXPECT_EQ(parsed.options.loop->automatic, row.automatic);
      // `near` is expected only where auto comes with points: true for auto:1s:9000, false for
      // auto alone. The comparison looks at the first argument, so a row with --loop=auto must put
      // it there.
      EXPECT_EQ(parsed.options.loop->near, row.automatic && row.arguments[0] != "--loop=auto");
    }
    EXPECT_EQ(parsed.options.no_loop, row.no_loop);
    EXPECT_EQ(parsed.options.quality, row.quality);
    EXPECT_EQ(parsed.options.batch.files, std::vector<std::string>{"a.wav"});
  }
}

TEST(ParseCommandLineTest, ReportsUsageErrors) {
  const std::string kExpected =
      "A:B was expected, each a sample frame counted from 0 (a whole number) or a time in "
      "seconds (a number and s, 1.5s); or auto, or auto:A:B to search near A and B";
  // Some rows sit just beside a valid form: 1.5 without its s is neither a whole frame nor a time,
  // and 9:5 is well formed but runs backward, so it gets a message of its own. --qu fits both
  // --quality and --quiet, where --qual in the test above fits one.
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{"--loop", "10", "a"}, "invalid value '10' for option '--loop': " + kExpected},
      {{"--loop=x:5", "a"}, "invalid value 'x:5' for option '--loop': " + kExpected},
      {{"--loop=1.5:2s", "a"}, "invalid value '1.5:2s' for option '--loop': " + kExpected},
      {{"--loop=1s:2.0000000001s", "a"},
       "invalid value '1s:2.0000000001s' for option '--loop': " + kExpected},
      {{"--loop=9:5", "a"}, "invalid value '9:5' for option '--loop': B comes before A"},
      {{"--loop=auto:", "a"}, "invalid value 'auto:' for option '--loop': " + kExpected},
      {{"--loop=auto:5", "a"}, "invalid value 'auto:5' for option '--loop': " + kExpected},
      {{"--quality=7", "a"},
       "invalid value '7' for option '--quality': a whole number from 0 to 6 was expected"},
      {{"--loop=1:2", "--no-loop", "a"}, "'--loop' and '--no-loop' contradict each other"},
      {{"--no-loop=yes", "a"}, "option '--no-loop' takes no value"},
      {{"-i", "a"}, "unknown option '-i'"},
      {{"--quality"}, "option '--quality' needs a value"},
      {{"--qu=2", "a"}, "option '--qu' is ambiguous; possibilities: '--quality' '--quiet'"},
      {{"--=2", "a"}, "unknown option '--'"},
      {{"-c", "-o", "d", "a"}, "'--stdout' and '--output' contradict each other"},
      {{"-o", "d", "-"},
       "standard input is converted onto standard output: '--output' goes without it"},
  };
  for (const auto& [arguments, message] : rows) {
    const CommandLine parsed = ParseCommandLine(arguments);
    // Expectations rather than assertions, so that one wrong row does not hide the rows after it.
    EXPECT_EQ(parsed.action, Action::kUsageError);
    EXPECT_EQ(parsed.message, message);
  }
}

// The help and the manual page say what the encoder's table of qualities holds.
TEST(HelpTextTest, TellsTheQualitiesOfTheEncodersTable) {
  const auto& levels = tonecrate::kEncoderQualities;
  const std::string max = std::to_string(tonecrate::kMaxEncoderQuality);
  const std::string standard = std::to_string(tonecrate::kDefaultEncoderQuality);
  EXPECT_NE(HelpText().find("search from 0 (fastest) to " + max + " (slowest); " + standard +
                            ", the default"),
            std::string::npos);
  // The manual's words for each row: none refined, the best one, the best three, then paths.
  ASSERT_EQ(levels[0].refined_pairs, 0u);
  // The manual's sentence spells these three rows out in words, so a change to their numbers must
  // stop the test here until the sentence is rewritten.
  ASSERT_EQ(levels[1].refined_pairs, 1u);
  ASSERT_EQ(levels[2].refined_pairs, 3u);
  std::string paths;
  // The table's size stands for no such row found yet; the minimum below then keeps the first row
  // whose path count is not 1.
  std::size_t first_with_paths = levels.size();
  for (std::size_t k = 0; k < levels.size(); ++k) {
    if (levels[k].paths == 1) continue;
    // The manual says these levels "also" keep paths, on top of what level 2 does, which holds
    // only if they refine as many pairs.
    EXPECT_EQ(levels[k].refined_pairs, levels[2].refined_pairs);
    first_with_paths = std::min(first_with_paths, k);
    // Builds the list as the manual words it: counts of 2, 4 and 8 in the last three rows would
    // give "2, 4 or 8".
    paths += (paths.empty()            ? ""
              : k + 1 == levels.size() ? " or "
                                       : ", ") +
             std::to_string(levels[k].paths);
  }
  std::ifstream file(WAV2VAG_MANUAL);
  std::string manual;
  // Line breaks become spaces, so the sentence is found however the manual wraps it. A manual that
  // cannot be opened leaves the string empty, and the search below fails.
  for (std::string line; std::getline(file, line);) manual += line + " ";
  EXPECT_NE(manual.find("How hard to search, from 0 to " + max + "; " + standard +
                        ", the default. 0 tries every predictor and shift with the nearest "
                        "nibbles; 1 also searches the nibbles of the best of them again; 2, those "
                        "of the best three; " +
                        std::to_string(first_with_paths) + " to " + max + " also keep the best " +
                        paths + " whole paths from frame to frame"),
            std::string::npos);
}

TEST(HelpTextTest, FitsIn80Columns) {
  const std::string help = HelpText();
  std::size_t start = 0;
  while (start < help.size()) {
    // The newline itself is not counted, so a line of exactly 80 bytes passes. The walk relies on
    // the help ending in a newline, as each step starts just after the one found.
    const std::size_t end = help.find('\n', start);
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace wav2vag
