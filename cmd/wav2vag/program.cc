#include "program.h"

#include "cli/batch.h"
#include "cli/gnu_options.h"
#include "command_line.h"
#include "convert.h"

namespace wav2vag {

int RunProgram(std::span<const std::string> arguments, const platform::System& system) {
  const CommandLine command_line = ParseCommandLine(arguments);
  return cli::RunBatch(
      kProgram, command_line.action, command_line.options.batch, command_line.message, HelpText(),
      cli::VersionScreen(kProgram.name), system,
      [&](const cli::BatchJob& job) { return Convert(system, command_line.options, job); });
}

}  // namespace wav2vag
