#include "command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "version.h"

namespace vag2wav {
namespace {

using tonecrate::Error;
using tonecrate::Status;

constexpr std::array<OptionSpec, 8> kOptions = {{
    {.name = "output",
     .alias = "o",
     .value_name = "DIR",
     .usage = "put the WAV files in DIR (made if missing)",
     .take = [](Options& options, std::string_view value) -> Status {
       if (value.empty()) return Error("a directory was expected");
       options.output = value;
       return {};
     }},
    {.name = "stdout",
     .alias = "c",
     .usage = "write the WAV file to standard output (one FILE)",
     .take = [](Options& options, std::string_view) -> Status {
       options.to_stdout = true;
       return {};
     }},
    {.name = "force",
     .alias = "f",
     .usage = "replace WAV files that exist; write to a terminal",
     .take = [](Options& options, std::string_view) -> Status {
       options.force = true;
       return {};
     }},
    {.name = "info",
     .alias = "i",
     .usage = "print what each FILE holds, decode and write nothing",
     .take = [](Options& options, std::string_view) -> Status {
       options.info = true;
       return {};
     }},
    {.name = "quiet",
     .alias = "q",
     .usage = "print no line for each FILE converted, errors only",
     .take = [](Options& options, std::string_view) -> Status {
       options.quiet = true;
       return {};
     }},
    {.name = "jobs",
     .alias = "j",
     .value_name = "N",
     .usage = "convert N files at a time; 0, the default: one per processor",
     .take = [](Options& options, std::string_view value) -> Status {
       unsigned jobs = 0;
       const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
       if (error != std::errc() || end != value.data() + value.size() || jobs > kMaxJobs) {
         return Error("a whole number from 0 to " + std::to_string(kMaxJobs) + " was expected");
       }
       options.jobs = jobs;
       return {};
     }},
    {.name = "help",
     .alias = "h",
     .usage = "show this help and exit",
     .take = [](Options& options, std::string_view) -> Status {
       options.help = true;
       return {};
     }},
    {.name = "version",
     .alias = "V",
     .usage = "show the version and exit",
     .take = [](Options& options, std::string_view) -> Status {
       options.version = true;
       return {};
     }},
}};

CommandLine UsageError(std::string message) {
  CommandLine result;
  result.action = CommandLine::Action::kUsageError;
  result.message = std::move(message);
  return result;
}

// The option as the user wrote it, for messages: "--output" or "-o".
std::string Written(const OptionSpec& option, bool long_form) {
  std::string written(long_form ? "--" : "-");
  return written.append(long_form ? option.name : option.alias);
}

std::optional<CommandLine> Take(const OptionSpec& option, bool long_form, std::string_view value,
                                Options& options) {
  if (const Status taken = option.take(options, value); !taken) {
    return UsageError("invalid value '" + std::string(value) + "' for option '" +
                      Written(option, long_form) + "': " + taken.error().message());
  }
  return std::nullopt;
}

// "--name" or "--name=value", with its value from the next argument where it takes one; `i`
// moves past what it used.
std::optional<CommandLine> ReadLongOption(std::span<const std::string> arguments, std::size_t& i,
                                          Options& options) {
  const std::string_view body = std::string_view(arguments[i]).substr(2);
  const std::size_t equals = body.find('=');
  const OptionSpec* option =
      cli::FindOption(CommandOptions(), body.substr(0, equals), cli::NameForm::kLong);
  if (option == nullptr) {
    return UsageError("unknown option '--" + std::string(body.substr(0, equals)) + "'");
  }
  std::string value;
  if (equals != std::string_view::npos) {
    if (!option->takes_value()) {
      return UsageError("option '" + Written(*option, true) + "' takes no value");
    }
    value = body.substr(equals + 1);
  } else if (option->takes_value()) {
    if (i + 1 == arguments.size()) {
      return UsageError("option '" + Written(*option, true) + "' needs a value");
    }
    value = arguments[++i];
  }
  return Take(*option, true, value, options);
}

// "-fi", "-j4", "-j 4": short options one after the other, the first that takes a value taking
// the rest of the argument, or the next argument.
std::optional<CommandLine> ReadShortOptions(std::span<const std::string> arguments, std::size_t& i,
                                            Options& options) {
  const std::string& argument = arguments[i];
  for (std::size_t at = 1; at < argument.size(); ++at) {
    const OptionSpec* option = cli::FindOption(
        CommandOptions(), std::string_view(argument).substr(at, 1), cli::NameForm::kShort);
    if (option == nullptr) {
      return UsageError("unknown option '-" + std::string(1, argument[at]) + "'");
    }
    std::string value;
    if (option->takes_value()) {
      if (at + 1 < argument.size()) {
        value = argument.substr(at + 1);
      } else if (i + 1 < arguments.size()) {
        value = arguments[++i];
      } else {
        return UsageError("option '" + Written(*option, false) + "' needs a value");
      }
      at = argument.size();
    }
    if (std::optional<CommandLine> error = Take(*option, false, value, options)) return error;
  }
  return std::nullopt;
}

}  // namespace

std::span<const OptionSpec> CommandOptions() { return kOptions; }

CommandLine ParseCommandLine(std::span<const std::string> arguments) {
  Options options;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      options.files.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (std::optional<CommandLine> error = argument[1] == '-'
                                                      ? ReadLongOption(arguments, i, options)
                                                      : ReadShortOptions(arguments, i, options)) {
      return *std::move(error);
    }
  }
  CommandLine result;
  if (options.help) {
    result.action = CommandLine::Action::kShowHelp;
  } else if (options.version) {
    result.action = CommandLine::Action::kShowVersion;
  } else if (options.files.empty()) {
    return UsageError("no input files");
  } else if (const bool from_stdin = std::find(options.files.begin(), options.files.end(),
                                               kStandardStream) != options.files.end();
             (options.to_stdout || from_stdin) && options.files.size() > 1) {
    return UsageError(from_stdin ? "standard input is read alone, as the only FILE"
                                 : "'--stdout' takes one FILE");
  }
  result.options = std::move(options);
  return result;
}

std::string HelpText() {
  const std::string name(kProgramName);
  std::string text = "Usage: " + name + " [OPTION]... FILE...\n";
  text +=
      "Convert VAG sound files, as wadcarve carves them, into WAV files: each FILE\n"
      "becomes FILE with .wav in place of its extension, 16-bit PCM, stereo where FILE\n"
      "holds two channels, with a smpl chunk where its data marks a loop.\n"
      "\n";
  std::vector<std::string> names;
  std::size_t width = 0;
  for (const OptionSpec& option : kOptions) {
    std::string written = Written(option, false) + ", " + Written(option, true);
    if (option.takes_value()) written.append("=").append(option.value_name);
    width = std::max(width, written.size());
    names.push_back(std::move(written));
  }
  for (std::size_t k = 0; k < kOptions.size(); ++k) {
    text += "  " + names[k] + std::string(width + 2 - names[k].size(), ' ');
    text.append(kOptions[k].usage).append("\n");
  }
  text +=
      "\n"
      "An existing WAV file is left alone unless --force is given. With FILE -, read\n"
      "standard input and write the WAV file to standard output. Lines about each FILE\n"
      "go to standard output, errors to standard error.\n"
      "\n"
      "Exit status: 0 if every FILE was converted, 1 if any failed, 2 if the command\n"
      "line was wrong.\n";
  return text;
}

std::string VersionText() {
  return std::string(kProgramName) + " " + std::string(kProjectVersion) +
         "\n"
         "Copyright (c) 2026 the wadcarve authors\n"
         "License MIT <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace vag2wav
