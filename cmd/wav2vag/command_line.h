// wav2vag's command line: the converters' options, the loop and the quality.
#ifndef WAV2VAG_COMMAND_LINE_H_
#define WAV2VAG_COMMAND_LINE_H_

#include <optional>
#include <span>
#include <string>

#include "cli/batch.h"
#include "cli/option_table.h"
#include "cli/wav_encoding.h"
#include "tonecrate/encode.h"
#include "tonecrate/sound.h"

namespace wav2vag {

inline constexpr cli::BatchProgram kProgram = {"wav2vag", ".VAGp", "VAG file"};

struct Options {
  cli::BatchOptions batch;
  // The loop, first and last sample frame or start and end in seconds, in place of the WAV
  // file's; or none at all.
  std::optional<cli::LoopRequest> loop;
  bool no_loop = false;
  // The loop's end blended into the sound before it over this long (--loop-crossfade).
  std::optional<cli::LoopRequest::Point> crossfade;
  unsigned quality = tonecrate::kDefaultEncoderQuality;
  // The game whose byte order the header is in (1: "VAGp", 2 and 3: "pGAV"), or the VAG file
  // whose byte order, rate, channels, loop and name the new one takes (--like).
  std::optional<std::int8_t> game;
  std::string like;
};
using OptionSpec = cli::OptionSpec<Options>;

std::span<const OptionSpec> CommandOptions();

using CommandLine = cli::BatchCommandLine<Options>;

// `arguments` excludes the program's own name, read as vag2wav reads its own.
CommandLine ParseCommandLine(std::span<const std::string> arguments);

// The help screen in GNU's layout, every line within 80 columns, the options from the table.
std::string HelpText();

}  // namespace wav2vag

#endif  // WAV2VAG_COMMAND_LINE_H_
