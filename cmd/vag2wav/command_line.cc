/*
 * One table of options feeds both the parser and the help screen, so an option added there is read
 * and documented together. ParseCommandLine hands the table to the batch reader in cli, and
 * HelpText sets the same rows between its fixed paragraphs. Nothing here changes the table, so the
 * functions may be called in any order.
 */
#include "command_line.h"

#include <array>

#include "cli/gnu_options.h"

namespace vag2wav {
namespace {

using tonecrate::Status;

// The size is written out: a ninth row does not compile until it is raised, and one too large
// leaves an empty row at the end.
constexpr std::array<OptionSpec, 8> kOptions = {{
    cli::OutputOption<Options>("put the WAV files in DIR (made if missing)"),
    cli::StdoutOption<Options>("write the WAV file to standard output (one FILE)"),
    cli::ForceOption<Options>("replace WAV files that exist; write to a terminal"),
    {.name = "info",
     .alias = "i",
     .usage = "print what each FILE holds, decode and write nothing",
     .take = [](Options& options, std::string_view) -> Status {
       options.batch.describe_only = true;
       return {};
     }},
    cli::QuietOption<Options>(),
    cli::JobsOption<Options>(
        "convert N files at a time; 0, the default: one per\nprocessor, fewer for small files"),
    cli::HelpOption<Options>(),
    cli::VersionOption<Options>(),
}};

}  // namespace

// The span points into a constant that lasts as long as the program, so callers may keep it.
std::span<const OptionSpec> CommandOptions() { return kOptions; }

CommandLine ParseCommandLine(std::span<const std::string> arguments) {
  return cli::ReadBatchCommandLine(CommandOptions(), arguments);
}

std::string HelpText() {
  return "Usage: " + std::string(kProgram.name) + " [OPTION]... FILE...\n" +
         "Convert VAG sound files, as wadcarve carves them, into WAV files: each FILE\n"
         "becomes FILE with .wav in place of its extension, 16-bit PCM, stereo where FILE\n"
         "holds two channels, with a smpl chunk where its data marks a loop.\n"
         "\n" +
         cli::GnuOptionLines(CommandOptions()) +
         "\n"
         "An existing WAV file is left alone unless --force is given. With FILE -, read\n"
         "standard input and write the WAV file to standard output. Lines about each FILE\n"
         "go to standard output, errors to standard error.\n"
         "\n"
         "Exit status: 0 if every FILE was converted, 1 if any failed, 2 if the command\n"
         "line was wrong.\n"
         "\n" +
         cli::BugReportLine();
}

}  // namespace vag2wav
