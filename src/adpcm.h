// The arithmetic of PlayStation 4-bit ADPCM, shared by the library's decoder and its encoder,
// so that what the encoder expects a frame to decode to is what it decodes to.
#ifndef TONECRATE_ADPCM_H_
#define TONECRATE_ADPCM_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "tonecrate/format.h"

namespace tonecrate::adpcm {

// A header byte, a flags byte, 14 bytes of nibbles.
inline constexpr std::size_t kFrameSize = kVAGFrameSize;
inline constexpr std::size_t kSamplesPerFrame = kSamplesPerVAGFrame;

inline constexpr std::uint8_t kEndMarker = kFrameEndMarker;
inline constexpr std::uint8_t kEndsSound = kFrameEndsSound;
inline constexpr std::uint8_t kRepeats = kFrameRepeats;
inline constexpr std::uint8_t kStartsLoop = kFrameStartsLoop;
inline constexpr auto& kCoefficients = kPredictorCoefficients;

// The nibble in the low four bits of `bits`, as a signed number.
inline std::int64_t SignedNibble(unsigned bits) {
  return static_cast<std::int64_t>(static_cast<std::int32_t>(bits << 28) >> 28);
}

// The nibble's part of a sample: scaled up to 16 bits, then down by the frame's shift.
inline std::int64_t Scale(std::int64_t nibble, unsigned shift) { return (nibble * 4096) >> shift; }

// The prediction from the two samples before with the predictor's pair; the division truncates,
// as in the reference decoder.
inline std::int64_t Predict(std::int64_t previous, std::int64_t older,
                            const std::array<std::int64_t, 2>& pair) {
  return (previous * pair[0] + older * pair[1]) / 64;
}

// A sample before clamping. The history keeps these unclamped values; the filters are stable,
// so they stay far within 64 bits.
inline std::int64_t Reconstruct(std::int64_t nibble, unsigned shift, std::int64_t previous,
                                std::int64_t older, const std::array<std::int64_t, 2>& pair) {
  return Scale(nibble, shift) + Predict(previous, older, pair);
}

inline std::int16_t Clamp(std::int64_t sample) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(sample, -32768, 32767));
}

// The 28 samples of a frame with predictor kPredictor, from its 14 bytes of nibbles (low
// nibble first), into every kStride-th place from `out`; the history moves on. One instance
// per predictor and stride, so that the pair is a constant of the loop. The history is kept in
// locals: a load of a nibble could otherwise read what the caller's history holds, and every
// sample would store it first.
template <std::size_t kPredictor, std::size_t kStride>
inline void DecodeFrame(const std::uint8_t* nibbles, unsigned shift, std::int64_t& previous,
                        std::int64_t& older, std::int16_t* out) {
  std::int64_t last = previous;
  std::int64_t before = older;
  for (std::size_t i = 0; i < kSamplesPerFrame; ++i) {
    const unsigned byte = nibbles[i / 2];
    const std::int64_t sample = Scale(SignedNibble(i % 2 == 0 ? byte : byte >> 4), shift) +
                                Predict(last, before, kCoefficients[kPredictor]);
    out[i * kStride] = Clamp(sample);
    before = last;
    last = sample;
  }
  previous = last;
  older = before;
}

}  // namespace tonecrate::adpcm

#endif  // TONECRATE_ADPCM_H_
