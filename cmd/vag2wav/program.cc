/*
 * Parses the arguments once and hands the outcome to the batch runner, with a function that
 * converts one file.
 */
#include "program.h"

#include "cli/batch.h"
#include "cli/gnu_options.h"
#include "command_line.h"
#include "convert.h"

namespace vag2wav {

int RunProgram(std::span<const std::string> arguments, const platform::System& system) {
  const CommandLine command_line = ParseCommandLine(arguments);
  // Help, version and usage errors take this same path: the action tells RunBatch which it is, and
  // nothing returns earlier.
  const cli::BatchRun run{.program = kProgram,
                          .action = command_line.action,
                          .options = command_line.options.batch,
                          .usage_message = command_line.message,
                          .help = HelpText(),
                          .version = cli::VersionScreen(kProgram.name)};
  return cli::RunBatch(run, system, [&](const cli::BatchJob& job) { return Convert(system, job); });
}

}  // namespace vag2wav
