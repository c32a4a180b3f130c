// What the WAV writer and the WAV reader agree on: the format codes and the layout of the fields
// they both use.
#ifndef TONECRATE_WAV_LAYOUT_H_
#define TONECRATE_WAV_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace tonecrate::wav_layout {

// The format codes of the fmt chunk.
inline constexpr std::uint16_t kPcm = 1;
inline constexpr std::uint16_t kFloat = 3;
inline constexpr std::uint16_t kExtensible = 0xFFFE;

// The fields of the fmt chunk every format has: code, channels, rate, byte rate, frame size,
// bits per sample.
inline constexpr std::size_t kFormatSize = 16;

// The smpl chunk: the sampler's facts, the number of loops among them, then the loops, each
// with its first and last sample frame.
inline constexpr std::size_t kSamplerSize = 36;
inline constexpr std::size_t kLoopCountOffset = 28;
inline constexpr std::size_t kLoopSize = 24;
inline constexpr std::size_t kLoopFirstOffset = 8;
inline constexpr std::size_t kLoopLastOffset = 12;

}  // namespace tonecrate::wav_layout

#endif  // TONECRATE_WAV_LAYOUT_H_
