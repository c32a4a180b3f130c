#include "command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace wav2vag {
namespace {

using Action = cli::BatchAction;

// What wav2vag reads beyond what every converter does: the loop and the quality.
TEST(ParseCommandLineTest, ReadsTheLoopAndTheQuality) {
  struct Row {
    std::vector<std::string> arguments;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> loop;
    bool no_loop;
    unsigned quality;
  };
  const Row rows[] = {
      {{"a.wav"}, std::nullopt, false, 1},
      {{"--loop", "28:1000", "a.wav"}, std::pair<std::uint64_t, std::uint64_t>{28, 1000}, false, 1},
      {{"--loop=0:0", "a.wav"}, std::pair<std::uint64_t, std::uint64_t>{0, 0}, false, 1},
      {{"a.wav", "--no-loop", "--quality=0"}, std::nullopt, true, 0},
      {{"--quality", "6", "-fq", "a.wav"}, std::nullopt, false, 6},
      // The beginning of one long option's name alone, as getopt_long takes it.
      {{"--qual=2", "--no", "a.wav"}, std::nullopt, true, 2},
  };
  for (const Row& row : rows) {
    const CommandLine parsed = ParseCommandLine(row.arguments);
    ASSERT_EQ(parsed.action, Action::kConvert) << parsed.message;
    ASSERT_EQ(parsed.options.loop.has_value(), row.loop.has_value());
    if (row.loop) {
      EXPECT_EQ(parsed.options.loop->first, row.loop->first);
      EXPECT_EQ(parsed.options.loop->last, row.loop->second);
    }
    EXPECT_EQ(parsed.options.no_loop, row.no_loop);
    EXPECT_EQ(parsed.options.quality, row.quality);
    EXPECT_EQ(parsed.options.batch.files, std::vector<std::string>{"a.wav"});
  }
}

TEST(ParseCommandLineTest, ReportsUsageErrors) {
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{"--loop", "10", "a"},
       "invalid value '10' for option '--loop': A:B, two whole numbers, was expected"},
      {{"--loop=x:5", "a"},
       "invalid value 'x:5' for option '--loop': A:B, two whole numbers, was expected"},
      {{"--loop=9:5", "a"}, "invalid value '9:5' for option '--loop': B comes before A"},
      {{"--quality=7", "a"},
       "invalid value '7' for option '--quality': a whole number from 0 to 6 was expected"},
      {{"--loop=1:2", "--no-loop", "a"}, "'--loop' and '--no-loop' contradict each other"},
      {{"--no-loop=yes", "a"}, "option '--no-loop' takes no value"},
      {{"-i", "a"}, "unknown option '-i'"},
      {{"--quality"}, "option '--quality' needs a value"},
      {{"--qu=2", "a"}, "option '--qu' is ambiguous; possibilities: '--quality' '--quiet'"},
      {{"--=2", "a"}, "unknown option '--'"},
  };
  for (const auto& [arguments, message] : rows) {
    const CommandLine parsed = ParseCommandLine(arguments);
    EXPECT_EQ(parsed.action, Action::kUsageError);
    EXPECT_EQ(parsed.message, message);
  }
}

TEST(HelpTextTest, FitsIn80Columns) {
  const std::string help = HelpText();
  std::size_t start = 0;
  while (start < help.size()) {
    const std::size_t end = help.find('\n', start);
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace wav2vag
