// A VAG file's loop played as the sound chip plays it: up to the end of the loop's last frame,
// then from its first frame again, pass after pass, each pass predicting its first samples from
// the last two of the pass before (where a decoder that plays the file once starts from the
// samples before the loop).
#ifndef TESTS_SUPPORT_CHIP_PLAYBACK_H_
#define TESTS_SUPPORT_CHIP_PLAYBACK_H_

#include <cstdint>
#include <span>
#include <vector>

namespace tonecrate::testing {

struct PlayedChannel {
  std::vector<std::int16_t> before;               // the samples before the loop
  std::vector<std::vector<std::int16_t>> passes;  // each pass of the loop
};

// Each channel of `file` (mono, or stereo in blocks of 8192 bytes), its loop played `passes`
// times; nothing where the file has no loop.
std::vector<PlayedChannel> PlayLoop(std::span<const std::uint8_t> file, unsigned passes);

// How much a loop clicks where its second pass jumps to its third: the energy of the second
// difference (which keeps what is high) in 5 ms across the jump, in dB over the median of such
// windows in the two passes, or over what `sound` itself holds there where that is more (the
// window where it runs into the loop's first sample, the first 5 ms of the loop and its last:
// a loop that starts on a consonant, a beat or the peak of a chord); 0 where the jump is like
// the rest of the sound. Needs 3 passes.
double ClickAtJump(const PlayedChannel& channel, std::span<const std::int16_t> sound,
                   std::uint64_t loop_first, std::uint64_t loop_last, std::uint32_t rate);

}  // namespace tonecrate::testing

#endif  // TESTS_SUPPORT_CHIP_PLAYBACK_H_
