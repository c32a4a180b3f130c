/*
 * Turns the program's arguments into a CommandLine value that says whether to run, show help or
 * report an error. ParseCommandLine walks the arguments in order, Classify decides what a stripped
 * argument is, and TakeOption looks options up in kOptions and lets the entry's own function check
 * and store the value. Values, marks for the options seen and positional arguments gather in one
 * Reading, which Conclude weighs at the end: help first, then missing required options, then the
 * run. An option that fails ends the parse at once, before Conclude is reached.
 */
#include "command_line.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "cli/quote.h"
#include "cli/utf8.h"
#include "tonecrate/format.h"

namespace wadcarve {
namespace {

using tonecrate::Error;
using tonecrate::Result;
using tonecrate::Status;

// A switch's word after "=": one of these turns it on or off; nothing after "=" turns it on.
std::optional<bool> ParseSwitch(std::string_view value) {
  static constexpr std::array<std::string_view, 7> kOn = {"",     "1",    "t",   "T",
                                                          "TRUE", "true", "True"};
  // The match is exact, so a spelling such as "tRUE" is in neither list and yields nullopt, which
  // the help option reports as "parse error".
  static constexpr std::array<std::string_view, 6> kOff = {"0",     "f",     "F",
                                                           "FALSE", "false", "False"};
  if (std::find(kOn.begin(), kOn.end(), value) != kOn.end()) return true;
  if (std::find(kOff.begin(), kOff.end(), value) != kOff.end()) return false;
  return std::nullopt;
}

// The order matters beyond the help screens: IsHelpOption takes the last entry for the help
// option, and Reading::given is indexed by position in this table.
constexpr std::array<OptionSpec, 5> kOptions = {{
    {.name = "wad",
     .value_name = "string",
     .required = true,
     .usage = "path to JAK VAGWAD file",
     .take = [](OptionValues& values, std::string_view value) -> Status {
       values.options.wad = value;
       return {};
     }},
    {.name = "dict",
     .value_name = "string",
     .required = true,
     .usage = "path to JAK VAGDIR file to lookup names",
     .take = [](OptionValues& values, std::string_view value) -> Status {
       values.options.dict = value;
       return {};
     }},
    {.name = "game",
     .value_name = "int",
     .required = true,
     .usage = "the JAK game the VAG file is from (1,2,3)",
     .take = [](OptionValues& values, std::string_view value) -> Status {
       // The number is parsed before it is checked as a game, so "300" fails as out of range while
       // "4" gets as far as IsGame. Other notations work too: "0x2" is stored as 2.
       Result<std::int8_t> game = ParseInt8(value);
       if (!game) return std::move(game).error();
       if (!tonecrate::IsGame(*game)) return Error("game must be either 1, 2, or 3");
       values.options.game = *game;
       return {};
     }},
    {.name = "output",
     .value_name = "string",
     .usage = "directory to output parsed VAG files to (if not specified, will just print names "
              "and counts)",
     .take = [](OptionValues& values, std::string_view value) -> Status {
       values.options.output = value;
       return {};
     }},
    {.name = "help",
     .alias = "h",
     .usage = "show help",
     .take = [](OptionValues& values, std::string_view value) -> Status {
       const std::optional<bool> on = ParseSwitch(value);
       if (!on) return Error("parse error");
       // A later switch overrides an earlier one: "-help -help=false" leaves help off.
       values.help = *on;
       return {};
     }},
}};

// ASCII white space, and the other Unicode white space in UTF-8.
std::size_t WhiteSpaceLength(std::string_view text, bool at_end) {
  // Whole encoded sequences are compared, so stripping takes off a complete character and cannot
  // leave half of one behind.
  static constexpr std::array<std::string_view, 19> kWide = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  // front() and back() need a non-empty view; the 0 also ends the loops in StripWhiteSpace once
  // nothing is left.
  if (text.empty()) return 0;
  const char edge = at_end ? text.back() : text.front();
  if (edge == ' ' || (edge >= '\t' && edge <= '\r')) return 1;
  for (std::string_view space : kWide) {
    if (at_end ? text.ends_with(space) : text.starts_with(space)) return space.size();
  }
  return 0;
}

// The result is a view into the caller's text, so it must not outlive it. Text made up of white
// space alone comes back empty.
std::string_view StripWhiteSpace(std::string_view text) {
  while (std::size_t n = WhiteSpaceLength(text, false)) text.remove_prefix(n);
  while (std::size_t n = WhiteSpaceLength(text, true)) text.remove_suffix(n);
  return text;
}

// Strips for itself because Conclude and AnswerHelp pass arguments as they were typed. Case
// counts: "Help" is no help word.
bool IsHelpWord(std::string_view argument) {
  const std::string_view word = StripWhiteSpace(argument);
  return word == kHelpCommandName || word == kHelpCommandAlias;
}

// Both ends belong to the range.
struct CodeRange {
  char32_t first, last;
};
// The binary search in StartsWithLetter needs these ranges in ascending order and without overlap.
constexpr CodeRange kLetters[] = {
#include "letters.inc"
};

// Whether `text` starts with a letter, in the Unicode sense: "-é" names an option, while "-€",
// "-1" and a dash before bytes that are not UTF-8 are no options.
bool StartsWithLetter(std::string_view text) {
  const cli::DecodedCharacter character = cli::DecodeUtf8(text);
  const char32_t code = character.code;
  if (character.length == 0) return false;
  if (code < 0x80) return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
  // Finds the first range that starts beyond the code, so just the one before it can hold the
  // code. With ranges 10-20 and 30-40, code 25 finds the second, and 25 <= 20 fails on the first.
  // Getting the first range back means the code lies below the whole table.
  const CodeRange* range =
      std::upper_bound(std::begin(kLetters), std::end(kLetters), code,
                       [](char32_t value, const CodeRange& r) { return value < r.first; });
  return range != std::begin(kLetters) && code <= (range - 1)->last;
}

CommandLine Failure(CommandLine::Action action, std::string message) {
  CommandLine result;
  result.action = action;
  result.message = std::move(message);
  return result;
}

CommandLine InvalidValue(std::string_view value, std::string_view name, std::string_view cause) {
  std::string message = "invalid value ";
  message.append(cli::Quote(value)).append(" for flag -").append(name).append(": ");
  message.append(cause);
  return Failure(CommandLine::Action::kUsageError, std::move(message));
}

// The help command, or the help option, with an optional topic.
CommandLine AnswerHelp(const std::string* topic) {
  CommandLine result;
  result.action = CommandLine::Action::kShowHelp;
  if (topic == nullptr) return result;
  // The help command is the one topic with a screen of its own; "help wad" ends in the message
  // below.
  if (IsHelpWord(*topic)) {
    result.help_screen = HelpScreen::kHelpCommand;
    return result;
  }
  return Failure(CommandLine::Action::kUnknownHelpTopic, "No help topic for '" + *topic + "'");
}

}  // namespace

std::span<const OptionSpec> CommandOptions() { return kOptions; }

// Compares addresses, so the option must be a reference to the table's own entry; a copy of the
// help option gives false.
bool IsHelpOption(const OptionSpec& option) { return &option == &kOptions.back(); }

// Reads sign, base prefix and digits in that order, and gathers the magnitude unsigned so that the
// limit can depend on the sign. "-0x80" gives 8 * 16 + 0 = 128, which is allowed as -128; "0x80"
// gives the same 128 and is out of range.
Result<std::int8_t> ParseInt8(std::string_view text) {
  const auto failure = [&](std::string_view reason) {
    std::string message = "ParseInt8: parsing ";
    message.append(cli::Quote(text)).append(": ").append(reason);
    return Error(std::move(message));
  };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  unsigned base = 10;
  // A base prefix may be followed by "_" just as a digit may.
  bool after_digit = false;
  // The length check leaves a plain "0" to be read as a decimal digit.
  if (digits.size() >= 2 && digits[0] == '0') {
    std::size_t prefix_length = 2;
    switch (digits[1]) {
      case 'x':
      case 'X':
        base = 16;
        break;
      case 'o':
      case 'O':
        base = 8;
        break;
      case 'b':
      case 'B':
        base = 2;
        break;
      default:
        // Just the 0 is removed, as the next character is already a digit to be checked: "017"
        // leaves "17", which is 15, and "08" fails because 8 is no octal digit.
        base = 8, prefix_length = 1;
        break;  // a leading 0 alone means octal
    }
    digits.remove_prefix(prefix_length);
    after_digit = true;
  }
  // Capping keeps long input from overflowing: the largest intermediate value is 1000 * 16 + 15. A
  // capped magnitude stays above both limits, since a further digit multiplies it by at least 2.
  constexpr std::uint32_t kBeyondRange = 1000;
  std::uint32_t magnitude = 0;
  bool any_digit = false;
  bool after_underscore = false;
  for (const char c : digits) {
    if (c == '_') {
      // Turns down a leading "_" without a prefix, as in "_1", and a second one in a row, as in
      // "1__2".
      if (!after_digit) return failure("invalid syntax");
      after_digit = false;
      after_underscore = true;
      continue;
    }
    // 36 exceeds every base used here, so a character that is neither digit nor letter fails the
    // same check as a digit too large for the base.
    unsigned digit = 36;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'z') digit = static_cast<unsigned>(c - 'a') + 10;
    if (c >= 'A' && c <= 'Z') digit = static_cast<unsigned>(c - 'A') + 10;
    if (digit >= base) return failure("invalid syntax");
    // Past the range only the syntax is still of interest.
    magnitude = std::min(magnitude * base + digit, kBeyondRange);
    any_digit = true;
    after_digit = true;
    after_underscore = false;
  }
  // Catches input without digits, such as "", "-" and "0x", and a trailing "_" as in "1_".
  if (!any_digit || after_underscore) return failure("invalid syntax");
  const std::uint32_t limit = negative ? 128 : 127;
  if (magnitude > limit) return failure("value out of range");
  const int value = negative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
  return static_cast<std::int8_t>(value);
}

namespace {

// What one argument is, once stripped of white space, to the reading of the options.
enum class ArgumentKind {
  // Reading goes on after it, so options may still follow.
  kPositional,
  kHelpWord,      // a positional argument that ends the reading: the rest is its topic
  kEndOfOptions,  // "--": the rest are positional arguments
  kLoneDash,      // "-": a positional argument after which the rest is dropped
  kNumber,        // "-1" and the like: it and the rest are positional arguments
  kOption,
};

// The order of the tests matters: the empty text and the lone "-" are dealt with first, so that
// stripped[0] and stripped[1] exist when they are read.
ArgumentKind Classify(std::string_view stripped) {
  if (stripped.empty()) return ArgumentKind::kPositional;
  if (stripped == "--") return ArgumentKind::kEndOfOptions;
  if (stripped == "-") return ArgumentKind::kLoneDash;
  if (stripped[0] != '-') {
    return IsHelpWord(stripped) ? ArgumentKind::kHelpWord : ArgumentKind::kPositional;
  }
  // The letter test applies after a single dash alone: "-5" is a number, but "--5" is an option,
  // to be looked up by name.
  if (stripped[1] != '-' && !StartsWithLetter(stripped.substr(1))) return ArgumentKind::kNumber;
  return ArgumentKind::kOption;
}

// What the reading of the arguments gathers.
struct Reading {
  OptionValues values;
  // Kept apart from the values because an empty value counts as given: "-wad=" satisfies the
  // required option.
  std::array<bool, kOptions.size()> given{};
  // Points at the caller's strings, unstripped, which must outlive the Reading.
  std::vector<const std::string*> positional;
};

// The option in `arguments[i]` (stripped to `stripped`), its value taken from after "=" or
// from the next argument, which `i` then moves to. A usage error, or nothing.
std::optional<CommandLine> TakeOption(std::span<const std::string> arguments, std::size_t& i,
                                      std::string_view stripped, Reading& reading) {
  // One dash or two make no difference: "--game=2" and "-game=2" both leave "game=2". Without "=",
  // the name below is the whole body.
  const std::string_view body = stripped.substr(stripped[1] == '-' ? 2 : 1);
  const std::size_t equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  const OptionSpec* option = cli::FindOption(CommandOptions(), name);
  if (option == nullptr) {
    return Failure(CommandLine::Action::kUsageError,
                   "flag provided but not defined: -" + std::string(name));
  }
  std::string value;
  if (equals != std::string_view::npos) {
    // The first "=" splits, so "-output=a=b" stores "a=b".
    value = body.substr(equals + 1);
  } else if (!option->takes_value()) {
    // A switch never takes the next argument.
  } else if (i + 1 < arguments.size()) {
    // Taken as typed, white space included, even if it looks like an option: "-wad -dict" stores
    // "-dict" as the wad. Moving `i` keeps the caller from reading that argument again.
    value = arguments[++i];
  } else {
    return Failure(CommandLine::Action::kUsageError,
                   "flag needs an argument: " + std::string(stripped));
  }
  if (Status taken = option->take(reading.values, value); !taken) {
    return InvalidValue(value, name, taken.error().message());
  }
  // The subtraction gives the table index, which relies on `option` pointing into kOptions.
  reading.given[static_cast<std::size_t>(option - kOptions.data())] = true;
  return std::nullopt;
}

// After the reading: help, the required options, or the run.
CommandLine Conclude(Reading reading) {
  const std::vector<const std::string*>& positional = reading.positional;
  // Help is settled before the required options are checked, so it can be asked for without them.
  if (reading.values.help) return AnswerHelp(positional.empty() ? nullptr : positional[0]);
  // The first positional argument alone decides: "foo help" is no request for help, while "--
  // help" is one.
  if (!positional.empty() && IsHelpWord(*positional[0])) {
    return AnswerHelp(positional.size() > 1 ? positional[1] : nullptr);
  }
  std::string missing;
  std::size_t missing_count = 0;
  for (std::size_t k = 0; k < kOptions.size(); ++k) {
    if (!kOptions[k].required || reading.given[k]) continue;
    if (missing_count++ > 0) missing += ", ";
    missing += kOptions[k].name;
  }
  if (missing_count > 0) {
    return Failure(CommandLine::Action::kMissingRequired,
                   std::string(missing_count == 1 ? "Required flag " : "Required flags ") +
                       cli::Quote(missing) + " not set");
  }
  // The action stays kRun by default. Positional arguments that are no help request are dropped
  // here without an error.
  CommandLine result;
  result.options = std::move(reading.values.options);
  return result;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> arguments) {
  Reading reading;
  const auto take_rest = [&](std::size_t from) {
    for (std::size_t i = from; i < arguments.size(); ++i) {
      reading.positional.push_back(&arguments[i]);
    }
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view stripped = StripWhiteSpace(arguments[i]);
    switch (Classify(stripped)) {
      case ArgumentKind::kPositional:
        reading.positional.push_back(&arguments[i]);
        continue;
      case ArgumentKind::kHelpWord:
        // Includes the help word itself, since Conclude looks for it at the front of the
        // positional arguments.
        take_rest(i);
        break;
      case ArgumentKind::kEndOfOptions:
        take_rest(i + 1);
        break;
      case ArgumentKind::kLoneDash:
        // Required options that come after the dash are not read and so count as missing.
        reading.positional.push_back(&arguments[i]);
        break;
      case ArgumentKind::kNumber:
        take_rest(i);
        break;
      case ArgumentKind::kOption:
        // The first bad option decides the outcome, even after a help option: "-help" followed by
        // an unknown option is a usage error.
        if (std::optional<CommandLine> error = TakeOption(arguments, i, stripped, reading)) {
          return *std::move(error);
        }
        continue;
    }
    // The breaks above leave just the switch; this one ends the reading. Cases that go on to the
    // next argument use continue to skip it.
    break;
  }
  return Conclude(std::move(reading));
}

}  // namespace wadcarve
