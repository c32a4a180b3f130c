/*
 * Runs wav2vag from arguments to exit status: parses the command line, reads the --like sound if
 * there is one, then hands the batch runner a callback that converts one job. The slot and the
 * options are locals the callback refers to, shared by all jobs and left unchanged while the batch
 * runs.
 */
#include "program.h"

#include <optional>
#include <utility>

#include "cli/batch.h"
#include "cli/console.h"
#include "cli/gnu_options.h"
#include "cli/inputs.h"
#include "command_line.h"
#include "convert.h"

namespace wav2vag {
namespace {

// The slot of the VAG file --like names, read once for every FILE.
tonecrate::Result<tonecrate::SoundSlot> ReadSlot(const platform::System& system,
                                                 const std::string& path) {
  tonecrate::Result<cli::Input> like =
      cli::Input::Read(system.inputs, path, "", "", cli::VagFileBound());
  if (!like) return like.error();
  return tonecrate::SlotOf(like->bytes());
}

}  // namespace

int RunProgram(std::span<const std::string> arguments, const platform::System& system) {
  const CommandLine command_line = ParseCommandLine(arguments);
  std::optional<tonecrate::SoundSlot> slot;
  // The sound is read only when converting, so help or a usage error does not depend on it. If it
  // cannot be used, the run ends before any FILE is opened.
  if (command_line.action == cli::BatchAction::kConvert && !command_line.options.like.empty()) {
    tonecrate::Result<tonecrate::SoundSlot> read = ReadSlot(system, command_line.options.like);
    if (!read) {
      cli::Console console(system.terminal);
      console.Err(std::string(kProgram.name) + ": " + command_line.options.like + ": " +
                  cli::Cause(read.error()) + "\n");
      return cli::kFailureStatus;
    }
    slot = std::move(read).value();
  }
  const cli::BatchRun run{.program = kProgram,
                          .action = command_line.action,
                          .options = command_line.options.batch,
                          .usage_message = command_line.message,
                          .help = HelpText(),
                          .version = cli::VersionScreen(kProgram.name)};
  return cli::RunBatch(run, system, [&](const cli::BatchJob& job) {
    // A null slot makes Convert go by the game's byte order.
    return Convert(system, command_line.options, slot ? &*slot : nullptr, job);
  });
}

}  // namespace wav2vag
