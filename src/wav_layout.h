// What the WAV writer and the WAV reader agree on: the format codes and the layout of the fields
// they both use.
#ifndef TONECRATE_WAV_LAYOUT_H_
#define TONECRATE_WAV_LAYOUT_H_

#include <array>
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
// WAVE_FORMAT_EXTENSIBLE's fmt chunk: those, then the size of the rest, the valid bits, the
// channel mask and the 16-byte GUID of the sub-format, which starts with the format code and
// ends as every one of the codes' GUIDs does.
inline constexpr std::size_t kExtensibleSize = 40;
inline constexpr std::size_t kSubFormatOffset = 24;
inline constexpr std::array<std::uint8_t, 12> kSubFormatTail = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                                0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Whether a WAV file of 16-bit samples at this rate can say its byte rate, a 32-bit field: the
// rates the decoder writes WAV files at, and so the rates the encoder takes.
inline bool ByteRateFits(std::uint32_t sample_rate, std::uint16_t channels) {
  return std::uint64_t{sample_rate} * channels * 2 <= 0xFFFFFFFFu;
}

// The smpl chunk: the sampler's facts, the number of loops among them, then the loops, each
// with its first and last sample frame.
inline constexpr std::size_t kSamplerSize = 36;
inline constexpr std::size_t kLoopCountOffset = 28;
inline constexpr std::size_t kLoopSize = 24;
inline constexpr std::size_t kLoopTypeOffset = 4;  // 0 forward, 1 forward and back, 2 back
inline constexpr std::size_t kLoopFirstOffset = 8;
inline constexpr std::size_t kLoopLastOffset = 12;

}  // namespace tonecrate::wav_layout

#endif  // TONECRATE_WAV_LAYOUT_H_
