// The options of the commands that write VAG files for an archive (wav2vag, wadpatch): the
// encoder's quality, the loop and the game, each one row of the option table for a `Values`
// that holds `quality`, `loop` and `game`.
#ifndef CLI_VAG_OPTIONS_H_
#define CLI_VAG_OPTIONS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/batch.h"
#include "cli/option_table.h"
#include "cli/wav_encoding.h"
#include "tonecrate/encode.h"
#include "tonecrate/format.h"

namespace cli {

namespace vag_options_internal {

// "search from 0 (fastest) to 6 (slowest); 1, the default", from the encoder's own table.
constexpr std::string_view kQualityPattern =
    "search from 0 (fastest) to M (slowest); D, the default";
static_assert(tonecrate::kMaxEncoderQuality < 10);
inline constexpr auto kQualityUsage = [] {
  std::array<char, kQualityPattern.size()> text{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = kQualityPattern[i];
    text[i] = c == 'M'   ? static_cast<char>('0' + tonecrate::kMaxEncoderQuality)
              : c == 'D' ? static_cast<char>('0' + tonecrate::kDefaultEncoderQuality)
                         : c;
  }
  return text;
}();

}  // namespace vag_options_internal

template <typename Values>
constexpr OptionSpec<Values> QualityOption() {
  return {.name = "quality",
          .value_name = "N",
          .usage = std::string_view(vag_options_internal::kQualityUsage.data(),
                                    vag_options_internal::kQualityUsage.size()),
          .take = [](Values& values, std::string_view value) -> tonecrate::Status {
            std::uint64_t quality = 0;
            if (!ReadWholeNumber(value, quality) || quality > tonecrate::kMaxEncoderQuality) {
              return tonecrate::Error("a whole number from 0 to " +
                                      std::to_string(tonecrate::kMaxEncoderQuality) +
                                      " was expected");
            }
            values.quality = static_cast<unsigned>(quality);
            return {};
          }};
}

// The loop a WAV file is given in place of its own: --loop=A:B, as ReadLoopRequest reads it,
// into `loop`.
template <typename Values>
constexpr OptionSpec<Values> LoopOption() {
  return {.name = "loop",
          .value_name = "A:B",
          .usage =
              "loop sample frames A to B, counted from 0; or from A\n"
              "to B seconds, each written with s (1.5s:3s); auto\n"
              "finds a loop that joins, auto:A:B one near A and B",
          .take = [](Values& values, std::string_view value) -> tonecrate::Status {
            tonecrate::Result<LoopRequest> request = ReadLoopRequest(value);
            if (!request) return std::move(request).error();
            values.loop = std::move(request).value();
            return {};
          }};
}

// --loop-crossfade=D, into `crossfade`.
template <typename Values>
constexpr OptionSpec<Values> CrossfadeOption() {
  return {.name = "loop-crossfade",
          .value_name = "D",
          .usage =
              "blend the loop's end into the sound before its start\n"
              "over D sample frames, or seconds written with s",
          .take = [](Values& values, std::string_view value) -> tonecrate::Status {
            tonecrate::Result<LoopRequest::Point> duration = ReadDuration(value);
            if (!duration) return std::move(duration).error();
            values.crossfade = std::move(duration).value();
            return {};
          }};
}

// The JAK game, as wadcarve's --game takes it: 1, 2 or 3.
template <typename Values>
constexpr OptionSpec<Values> GameOption(std::string_view usage) {
  return {.name = "game",
          .alias = "g",
          .value_name = "N",
          .usage = usage,
          .take = [](Values& values, std::string_view value) -> tonecrate::Status {
            int game = 0;
            if (!ReadWholeNumber(value, game) || !tonecrate::IsGame(game)) {
              return tonecrate::Error("game must be either 1, 2, or 3");
            }
            values.game = static_cast<std::int8_t>(game);
            return {};
          }};
}

}  // namespace cli

#endif  // CLI_VAG_OPTIONS_H_
