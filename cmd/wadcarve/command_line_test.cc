/*
 * Runs ParseCommandLine and ParseInt8 over tables of inputs and compares each result with the one
 * written beside it. A command line row pairs the arguments with the action they must lead to;
 * Check parses them and then compares the fields that have a meaning for that action. ParseInt8 is
 * tested directly as well, because the game option shows no more of it than the values 1 to 3 and
 * its error texts. The tests share no changing state and parse each row afresh, so the order of
 * the rows does not matter.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace wadcarve {
namespace {

using Action = CommandLine::Action;

// The members stand in the order in which rows are written as brace lists. The last two have
// defaults, so a failure row ends after its message, while a help row has to write {} for the
// options to reach the screen.
struct Row {
  std::vector<std::string> arguments;
  Action action;
  // Compared in every row, so the "" of a run or help row requires that the parser leave the
  // message empty.
  std::string message;                    // for the failures
  Options options = {};                   // for kRun
  HelpScreen screen = HelpScreen::kMain;  // for kShowHelp
};

// An output left out here is expected as an empty string, which is also what "--output=" must
// give: the parsed options do not tell the two apart.
Options Given(std::string wad, std::string dict, std::int8_t game, std::string output = "") {
  return Options{std::move(wad), std::move(dict), game, std::move(output)};
}

// The brackets keep empty arguments and outer blanks visible in a failure's trace: "a" followed by
// "" reads "[a] [] ".
std::string Describe(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += "[" + argument + "] ";
  return text;
}

// Compares action and message for every row, but options only for a run and help_screen only for
// help, so what the parser leaves in those fields after a failure is not fixed by these tests. The
// EXPECT checks let one row report all its mismatches at once.
void Check(const Row& row) {
  SCOPED_TRACE(Describe(row.arguments));
  const CommandLine parsed = ParseCommandLine(row.arguments);
  EXPECT_EQ(parsed.action, row.action);
  EXPECT_EQ(parsed.message, row.message);
  if (row.action == Action::kRun) {
    EXPECT_EQ(parsed.options.wad, row.options.wad);
    EXPECT_EQ(parsed.options.dict, row.options.dict);
    EXPECT_EQ(parsed.options.game, row.options.game);
    EXPECT_EQ(parsed.options.output, row.options.output);
  }
  if (row.action == Action::kShowHelp) {
    EXPECT_EQ(parsed.help_screen, row.screen);
  }
}

// Ends the message for a number that ParseInt8 accepts but that is not 1, 2 or 3, such as 9, -1 or
// "1_0", which is ten. Text that ParseInt8 itself rejects, such as "08" or "128", carries its
// error instead.
const std::string kInvalidGame = "game must be either 1, 2, or 3";

// One dash or two make no difference, and the last occurrence of an option wins, for "--help=0"
// after "--help" too. "--wad=" counts as given although its value is empty, so the check for
// required options passes. Stray words such as "foo" are skipped without ending the reading,
// whereas "--" ends it: the "--output out" behind it leaves output empty.
TEST(ParseCommandLineTest, ReadsOptionsAndValues) {
  const Row rows[] = {
      {{"--wad", "a.wad", "--dict", "a.dir", "--game", "1"},
       Action::kRun,
       "",
       Given("a.wad", "a.dir", 1)},
      {{"-wad", "a.wad", "-dict=a.dir", "--game=3", "-output", "out"},
       Action::kRun,
       "",
       Given("a.wad", "a.dir", 3, "out")},
      {{"--wad=", "--dict=", "--game", "1"}, Action::kRun, "", Given("", "", 1)},
      // A value after "=" may hold "=" itself; the next argument is taken whatever it is.
      {{"--wad=a=b", "--dict", "--game", "--game", "2"},
       Action::kRun,
       "",
       Given("a=b", "--game", 2)},
      // Stripping: the value after "=" loses trailing blanks, a separate value keeps them.
      {{"  --wad=a b  ", "\t--dict\n", " x ", "--game", "1"},
       Action::kRun,
       "",
       Given("a b", " x ", 1)},
      {{"--game", "2", "--game", "3", "--wad", "a", "--wad", "b", "--dict", "d"},
       Action::kRun,
       "",
       Given("b", "d", 3)},
      {{"foo", "--wad", "a", "bar", "--dict", "d", "--game", "1", ""},
       Action::kRun,
       "",
       Given("a", "d", 1)},
      {{"--wad", "a", "--dict", "d", "--game", "1", "--", "--output", "out"},
       Action::kRun,
       "",
       Given("a", "d", 1)},
      {{"--wad", "a", "--dict", "d", "--game", "1", "--output="},
       Action::kRun,
       "",
       Given("a", "d", 1)},
      {{"--help=false", "--wad", "a", "--dict", "d", "--game", "1"},
       Action::kRun,
       "",
       Given("a", "d", 1)},
      {{"--help", "--help=0", "--wad", "a", "--dict", "d", "--game", "1"},
       Action::kRun,
       "",
       Given("a", "d", 1)},
  };
  for (const Row& row : rows) Check(row);
}

// An unknown or invalid option is named after a single dash, however it was typed. At most two
// dashes are taken off, so "---wad" leaves the name "-wad" and is reported as "--wad". An option
// without its value is instead shown as typed, less the outer blanks. No row gives all the
// required options, so each also shows that a usage error is reported ahead of a missing option,
// and the "--help --game 9" row that it is reported ahead of help.
TEST(ParseCommandLineTest, ReportsUsageErrors) {
  const Row rows[] = {
      {{"--WAD", "x"}, Action::kUsageError, "flag provided but not defined: -WAD"},
      {{"--wa", "x"}, Action::kUsageError, "flag provided but not defined: -wa"},
      {{"--version"}, Action::kUsageError, "flag provided but not defined: -version"},
      {{"--bogus=1"}, Action::kUsageError, "flag provided but not defined: -bogus"},
      {{"---wad", "x"}, Action::kUsageError, "flag provided but not defined: --wad"},
      // A letter beyond ASCII starts an option's name.
      {{"-é"}, Action::kUsageError, "flag provided but not defined: -é"},
      {{"--\xe9t\xe9"}, Action::kUsageError, "flag provided but not defined: -\xe9t\xe9"},
      {{"-\xd0\x96=1"}, Action::kUsageError, "flag provided but not defined: -\xd0\x96"},
      {{"--wad"}, Action::kUsageError, "flag needs an argument: --wad"},
      {{"--dict", "d", "-wad"}, Action::kUsageError, "flag needs an argument: -wad"},
      {{" --output "}, Action::kUsageError, "flag needs an argument: --output"},
      {{"--game", "9"}, Action::kUsageError, "invalid value \"9\" for flag -game: " + kInvalidGame},
      {{"-game=0x3", "--game", "-1"},
       Action::kUsageError,
       "invalid value \"-1\" for flag -game: " + kInvalidGame},
      {{"--game", "1_0"},
       Action::kUsageError,
       "invalid value \"1_0\" for flag -game: " + kInvalidGame},
      {{"--game", "08"},
       Action::kUsageError,
       "invalid value \"08\" for flag -game: ParseInt8: parsing \"08\": invalid syntax"},
      {{"--game=3.0"},
       Action::kUsageError,
       "invalid value \"3.0\" for flag -game: ParseInt8: parsing \"3.0\": invalid syntax"},
      {{"--game="},
       Action::kUsageError,
       "invalid value \"\" for flag -game: ParseInt8: parsing \"\": invalid syntax"},
      {{"--game", "128"},
       Action::kUsageError,
       "invalid value \"128\" for flag -game: ParseInt8: parsing \"128\": value out of range"},
      {{"--game", "\"1\t"},
       Action::kUsageError,
       "invalid value \"\\\"1\\t\" for flag -game: ParseInt8: parsing \"\\\"1\\t\": invalid "
       "syntax"},
      // Each occurrence is validated in turn, and the first failure ends the reading.
      {{"--game", "2", "--game", "9"},
       Action::kUsageError,
       "invalid value \"9\" for flag -game: " + kInvalidGame},
      {{"--game", "9", "--game", "x"},
       Action::kUsageError,
       "invalid value \"9\" for flag -game: " + kInvalidGame},
      {{"--help", "--game", "9"},
       Action::kUsageError,
       "invalid value \"9\" for flag -game: " + kInvalidGame},
      {{"--help=maybe"},
       Action::kUsageError,
       "invalid value \"maybe\" for flag -help: parse error"},
      {{"-h=yes"}, Action::kUsageError, "invalid value \"yes\" for flag -h: parse error"},
  };
  for (const Row& row : rows) Check(row);
}

// Help is asked for by the option or by a help word that is the first positional argument. The
// next positional argument is then the topic: none gives the main screen, "help" or "h" the help
// command's own, and anything else is an unknown topic. That is why "foo --help" fails on 'foo'.
// Required options are not asked for, as "--help" alone shows.
TEST(ParseCommandLineTest, AnswersHelp) {
  const std::vector<std::string> valid = {"--wad", "a", "--dict", "d", "--game", "1"};
  // Puts a command line that could run between the two lists, to show that help wins over a run
  // from either side. `before` is a copy and doubles as the result.
  const auto with_valid = [&](std::vector<std::string> before, std::vector<std::string> after) {
    before.insert(before.end(), valid.begin(), valid.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  const HelpScreen main = HelpScreen::kMain;
  const HelpScreen own = HelpScreen::kHelpCommand;
  const Row rows[] = {
      {{"--help"}, Action::kShowHelp, "", {}, main},
      {{"-h"}, Action::kShowHelp, "", {}, main},
      {{"--h"}, Action::kShowHelp, "", {}, main},
      {{"-help"}, Action::kShowHelp, "", {}, main},
      {{"--help="}, Action::kShowHelp, "", {}, main},
      {{"--help=True"}, Action::kShowHelp, "", {}, main},
      {{"help"}, Action::kShowHelp, "", {}, main},
      {{"h"}, Action::kShowHelp, "", {}, main},
      {with_valid({"--help"}, {}), Action::kShowHelp, "", {}, main},
      {with_valid({}, {"-h"}), Action::kShowHelp, "", {}, main},
      {{"--wad", "a", "-h"}, Action::kShowHelp, "", {}, main},
      {with_valid({}, {"help"}), Action::kShowHelp, "", {}, main},
      {{"--wad", "a", "h"}, Action::kShowHelp, "", {}, main},
      {with_valid({}, {"--", "help"}), Action::kShowHelp, "", {}, main},
      {{"help", "help"}, Action::kShowHelp, "", {}, own},
      {{"h", "h"}, Action::kShowHelp, "", {}, own},
      {{"--help", "h"}, Action::kShowHelp, "", {}, own},
      {{"--", "h", "help"}, Action::kShowHelp, "", {}, own},
      {{"help", "foo"}, Action::kUnknownHelpTopic, "No help topic for 'foo'"},
      {{"--help", "foo"}, Action::kUnknownHelpTopic, "No help topic for 'foo'"},
      {{"foo", "--help"}, Action::kUnknownHelpTopic, "No help topic for 'foo'"},
      {{"help", "-h"}, Action::kUnknownHelpTopic, "No help topic for '-h'"},
      // What follows the help word is never read, only taken as the topic.
      {{"--wad", "a", "h", "--dict", "d", "--game", "9"},
       Action::kUnknownHelpTopic,
       "No help topic for '--dict'"},
  };
  for (const Row& row : rows) Check(row);
}

// The message lists the missing options as wad, dict, game, whatever was given, and says "flags"
// for more than one. In the row "--wad --dict x --game 1", --wad takes "--dict" as its value and x
// is a stray word, so --game is still read and only dict is missing.
TEST(ParseCommandLineTest, RequiresWadDictAndGame) {
  const Row rows[] = {
      {{}, Action::kMissingRequired, "Required flags \"wad, dict, game\" not set"},
      {{"--wad", "a.wad", "--dict", "a.dir"},
       Action::kMissingRequired,
       "Required flag \"game\" not set"},
      {{"--game", "2"}, Action::kMissingRequired, "Required flags \"wad, dict\" not set"},
      {{"--wad", "--dict", "x", "--game", "1"},
       Action::kMissingRequired,
       "Required flag \"dict\" not set"},
      // A help word further on only ends the reading.
      {{"foo", "help", "--wad", "a", "--dict", "d", "--game", "1"},
       Action::kMissingRequired,
       "Required flags \"wad, dict, game\" not set"},
      // "-1" ends the reading: it and everything after it are positional, and so does a dash
      // before any other character that is no letter, or before bytes that are not UTF-8.
      {{"-1", "--wad", "a", "--dict", "d", "--game", "1"},
       Action::kMissingRequired,
       "Required flags \"wad, dict, game\" not set"},
      {{"-\xe2\x82\xac", "--wad", "a", "--dict", "d", "--game", "1"},
       Action::kMissingRequired,
       "Required flags \"wad, dict, game\" not set"},
      {{"-\xe9", "--wad", "a", "--dict", "d", "--game", "1"},
       Action::kMissingRequired,
       "Required flags \"wad, dict, game\" not set"},
      {{"--wad", "a", "-=x", "--dict", "d", "--game", "1"},
       Action::kMissingRequired,
       "Required flags \"dict, game\" not set"},
      // A lone dash ends the reading, and what follows is dropped.
      {{"--wad", "a", " - ", "--dict", "d", "--game", "1"},
       Action::kMissingRequired,
       "Required flags \"dict, game\" not set"},
      {{"--wad", "a", "--dict", "d", "--", "--game", "1"},
       Action::kMissingRequired,
       "Required flag \"game\" not set"},
  };
  for (const Row& row : rows) Check(row);
}

// A bare leading 0 means octal, and an underscore may directly follow a prefix, that 0 included:
// "0_7" is 7 and "0x_1f" is 16 + 15 = 31. Both limits are covered, with -128 written in decimal
// and as "-0x80".
TEST(ParseInt8Test, ReadsEveryNotation) {
  struct Case {
    std::string text;
    std::int8_t value;
  };
  const Case cases[] = {
      {"3", 3},       {"0x3", 3},      {"0X1f", 31},
      {"03", 3},      {"+3", 3},       {"-1", -1},
      {"0b11", 3},    {"0B1", 1},      {"0o17", 15},
      {"0O7", 7},     {"1_0", 10},     {"0_7", 7},
      {"0x_1f", 31},  {"0b_1", 1},     {"0", 0},
      {"-0", 0},      {"00", 0},       {"127", 127},
      {"-128", -128}, {"-0x80", -128}, {"+0b1111111", 127},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.text);
    const tonecrate::Result<std::int8_t> value = ParseInt8(row.text);
    // ASSERT leaves the test here, before the value is read from a Result that holds an error.
    ASSERT_TRUE(value) << value.error().message();
    EXPECT_EQ(*value, row.value);
  }
}

// Tells malformed text from a well-formed number that does not fit. Bad syntax takes precedence:
// the long run of nines ending in x would overflow before its last character is reached, yet it
// must be reported as invalid syntax.
TEST(ParseInt8Test, RejectsWhatIsNoInt8) {
  const char* const syntax[] = {"",     "+",
                                "-",    "08",
                                "3.0",  "1__0",
                                "_1",   "1_",
                                "0x",   "0b",
                                "0_",   "0x_",
                                "+-1",  "--1",
                                "1a",   "0xg",
                                "0b2",  "0o8",
                                " 1",   "1 ",
                                "\xe4", "99999999999999999999999x"};
  for (const char* text : syntax) {
    SCOPED_TRACE(text);
    const tonecrate::Result<std::int8_t> value = ParseInt8(text);
    ASSERT_FALSE(value);
    EXPECT_TRUE(value.error().message().ends_with(": invalid syntax")) << value.error().message();
  }
  // The nearest misses on both sides, 128 and -129, and "0x80", which fits only with a minus sign.
  // The run of nines exceeds 64 bits too, so a parser that let its sum wrap around could take it
  // for a small number.
  const char* const range[] = {"128", "-129", "0x80", "1_000", "99999999999999999999999"};
  for (const char* text : range) {
    SCOPED_TRACE(text);
    const tonecrate::Result<std::int8_t> value = ParseInt8(text);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().message(),
              "ParseInt8: parsing \"" + std::string(text) + "\": value out of range");
  }
}

}  // namespace
}  // namespace wadcarve
