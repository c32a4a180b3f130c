// WAV files read into 16-bit samples, for the encoder.
#ifndef TONECRATE_WAV_H_
#define TONECRATE_WAV_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "tonecrate/bytes.h"
#include "tonecrate/result.h"
#include "tonecrate/sound.h"

namespace tonecrate {

// A WAV file's sound: its samples in 16 bits, the channels of each sample frame side by side,
// and the first loop of its "smpl" chunk, if it has one.
struct WavSound {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;  // of the file's samples
  bool floating = false;   // IEEE float samples
  std::vector<std::int16_t> samples;
  std::optional<SoundInfo::Loop> loop;  // its first and last sample frame
};

// Reads a RIFF/WAVE file: PCM of 8 (unsigned), 16, 24 or 32 bits, or IEEE float of 32 or 64
// bits, plain or WAVE_FORMAT_EXTENSIBLE, with any number of channels and any sample rate above
// 0. Samples of more than 16 bits are rounded to 16, floats scaled by 32768 and clipped. Chunks
// of odd size are followed by a byte of padding; chunks other than "fmt ", "data" and "smpl" are
// passed over; a RIFF size beyond the file's end is taken as the file's end (as streaming
// writers leave it). Fails with what is wrong: no RIFF/WAVE, no "fmt " or "data" chunk, a chunk
// that runs past the end of the file, a format other than these, 0 channels, or a frame size
// that does not match them.
Result<WavSound> ReadWAV(ByteView file);

}  // namespace tonecrate

#endif  // TONECRATE_WAV_H_
