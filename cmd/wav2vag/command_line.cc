/*
 * Holds wav2vag's option table and what is built on it: the parser and the help screen both take
 * the options from kOptions, so a new entry there reaches both. ParseCommandLine lets the shared
 * batch reader fill in the options, then checks the combinations that no single option can judge
 * by itself.
 */
#include "command_line.h"

#include <array>
#include <string_view>

#include "cli/gnu_options.h"
#include "cli/vag_options.h"

namespace wav2vag {
namespace {

using tonecrate::Error;
using tonecrate::Status;

// The size has to match the entries: one too many does not compile, and one too few leaves a blank
// option at the end.
constexpr std::array<OptionSpec, 13> kOptions = {{
    cli::OutputOption<Options>("put the VAG files in DIR (made if missing)"),
    cli::StdoutOption<Options>("write the VAG file to standard output (one FILE)"),
    cli::ForceOption<Options>("replace VAG files that exist; write to a terminal"),
    cli::LoopOption<Options>(),
    cli::CrossfadeOption<Options>(),
    {.name = "no-loop",
     .usage = "no loop, whatever the WAV file's smpl chunk holds",
     .take = [](Options& options, std::string_view) -> Status {
       // Only noted here. The clash with --loop is looked for once the whole line is read, so the
       // order of the two does not matter.
       options.no_loop = true;
       return {};
     }},
    cli::QualityOption<Options>(),
    cli::GameOption<Options>("write the header as game N's archive holds it: 1 (the\n"
                             "default) VAGp, big-endian; 2 and 3 pGAV, little-endian"),
    {.name = "like",
     .value_name = "VAG",
     .usage = "fit the sound VAG, which FILE replaces: its byte order,\n"
              "rate, channels and name, and its loop where FILE has none",
     .take = [](Options& options, std::string_view value) -> Status {
       // An empty `like` stands for the option not being given, so an empty value has to be
       // refused here or it would pass unnoticed.
       if (value.empty()) return Error("a VAG file was expected");
       options.like = value;
       return {};
     }},
    cli::QuietOption<Options>(),
    cli::JobsOption<Options>(),
    cli::HelpOption<Options>(),
    cli::VersionOption<Options>(),
}};

}  // namespace

std::span<const OptionSpec> CommandOptions() { return kOptions; }

CommandLine ParseCommandLine(std::span<const std::string> arguments) {
  CommandLine result = cli::ReadBatchCommandLine(CommandOptions(), arguments);
  // Checked only while the action is still kConvert, so an error the reader has already reported
  // keeps its message, and a request for another action is not turned into an error.
  if (result.action == cli::BatchAction::kConvert && result.options.loop &&
      result.options.no_loop) {
    result.action = cli::BatchAction::kUsageError;
    result.message = "'--loop' and '--no-loop' contradict each other";
  }
  // The --like file is read too without being one of the FILEs, so the batch is told of it
  // separately, with the words that describe it.
  if (!result.options.like.empty()) {
    result.options.batch.other_inputs.push_back({result.options.like, "the sound --like names"});
  }
  // `game` is optional, so even --game=1, which names the default, counts as given and clashes
  // with --like. After the loop error above the action is no longer kConvert, and that first
  // message stands.
  if (result.action == cli::BatchAction::kConvert && result.options.game &&
      !result.options.like.empty()) {
    result.action = cli::BatchAction::kUsageError;
    result.message = "'--like' takes the byte order from its VAG file: '--game' goes without it";
  }
  return result;
}

std::string HelpText() {
  return "Usage: " + std::string(kProgram.name) + " [OPTION]... FILE...\n" +
         "Encode WAV files as VAG sound files, as the JAK games' archives hold them: each\n"
         "FILE becomes FILE with .VAGp in place of its extension, mono or stereo as FILE\n"
         "is, at its sample rate, looped where its smpl chunk marks a loop.\n"
         "\n" +
         cli::GnuOptionLines(CommandOptions()) +
         "\n"
         "FILE holds PCM of 8, 16, 24 or 32 bits or float of 32 or 64, one channel or\n"
         "two; it may be a pipe, its sizes left unknown as streaming writers leave them.\n"
         "A loop is written as whole frames of 28 samples that every pass plays alike:\n"
         "silence goes before the sound where the loop's start is not on a frame, and a\n"
         "loop of another length is repeated, or resampled by at most 0.1 %, until it is\n"
         "whole frames. An existing VAG file is left alone unless --force is given. With\n"
         "FILE -, read standard input and write the VAG file to standard output. Lines\n"
         "about each FILE go to standard output, errors to standard error.\n"
         "\n"
         "Exit status: 0 if every FILE was converted, 1 if any failed, 2 if the command\n"
         "line was wrong.\n"
         "\n" +
         cli::BugReportLine();
}

}  // namespace wav2vag
