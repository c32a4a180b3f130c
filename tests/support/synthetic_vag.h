// VAG files made to order for the tests, the benchmarks and the example archive: tones
// synthesised, made into 4-bit ADPCM frames with the decoder's own arithmetic (each frame's
// predictor and shift given, or the pair with the least error) and wrapped in a VAG header. A
// fixture maker with every choice in the caller's hands; the encoder is tonecrate::EncodeVAG.
#ifndef TESTS_SUPPORT_SYNTHETIC_VAG_H_
#define TESTS_SUPPORT_SYNTHETIC_VAG_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tonecrate::testing {

// A tone of `seconds` gliding from `start_hz` to `end_hz`, with short fades at both ends.
std::vector<std::int16_t> Tone(double start_hz, double end_hz, double seconds, int sample_rate,
                               double amplitude = 12000);

struct FrameChoice {
  int predictor;  // 0 to 4
  int shift;      // 0 to 15
};

struct FrameOptions {
  // A frame's predictor and shift; where none is given, the pair with the least error.
  std::function<std::optional<FrameChoice>(std::size_t frame)> parameters;
  bool leading_silent_frame = true;  // as players expect
  // The frames (counted from the first frame of samples) that start and end the loop; without
  // a loop end the last frame ends the sound.
  std::optional<std::size_t> loop_start;
  std::optional<std::size_t> loop_end;
  bool end_marker = false;  // a frame whose flags are 7 after the sound
};

// The ADPCM frames of `samples`, the last frame filled with silence.
std::vector<std::uint8_t> MakeAdpcmFrames(std::span<const std::int16_t> samples,
                                      const FrameOptions& options = {});

// A VAG file: the 48-byte header ("VAGp" with big-endian fields, or "pGAV" with little-endian
// ones) naming the data's size and rate, then the data.
std::vector<std::uint8_t> MakeVagFile(std::string_view name, std::uint32_t sample_rate,
                                  std::span<const std::uint8_t> adpcm, bool big_endian = true);

// A stereo VAG file as the archives hold one: the two channels' VAG files, each a header and its
// data, in alternating blocks of 8192 bytes, left first; a channel's last block is filled with
// zeros.
std::vector<std::uint8_t> MakeStereoVagFile(std::span<const std::uint8_t> left,
                                        std::span<const std::uint8_t> right);

}  // namespace tonecrate::testing

#endif  // TESTS_SUPPORT_SYNTHETIC_VAG_H_
