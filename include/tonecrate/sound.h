// VAG sound files decoded into samples, and samples encoded as WAV files.
#ifndef TONECRATE_SOUND_H_
#define TONECRATE_SOUND_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tonecrate/bytes.h"
#include "tonecrate/result.h"

namespace tonecrate {

// A decoded sound: 16-bit samples, the channels of each sample frame side by side.
struct Sound {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;
  std::vector<std::int16_t> samples;

  // The part that the data marks to repeat, as its first and last sample frame.
  struct Loop {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
  };
  std::optional<Loop> loop;

  // Set when the file ends before the data its header declares: the bytes of sound data that
  // were there, and the bytes declared. What was there is decoded.
  struct Shortfall {
    std::uint64_t present = 0;
    std::uint64_t declared = 0;
  };
  std::optional<Shortfall> cut_short;

  // Frames whose predictor is above 4 name no coefficients: each is left out, its samples
  // and all, and the next frame predicts from the samples before it (as ffmpeg decodes them).
  std::uint64_t skipped_frames = 0;

  std::uint64_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// Decodes one VAG file: a 48-byte header ("VAGp" with big-endian fields, or "pGAV" with
// little-endian ones: data size at byte 12, sample rate at byte 16), then 4-bit ADPCM frames of
// 16 bytes and 28 samples each.
//
// Decoding stops at the end of the data the header declares or at the end of the file,
// whichever comes first, before a frame whose flags are 7 (an end marker; bits above the
// lowest three do not count), and after the frame that ends the sound (flag bit 0), so that
// padding after the sound is no part of it. A frame with flag bit 2 starts the loop, and one
// with flag bits 0 and 1 ends it; a loop end without a start loops the whole sound.
//
// A file whose second header, with the same magic and the same sample rate, stands 8192 bytes
// after the first is stereo: its two channels alternate in blocks of 8192 bytes, left first,
// each channel a header and its data; a channel that ends first is filled with silence. Every
// other file is mono.
//
// Fails on a file shorter than its header, a magic that is neither, and a sample rate of 0.
Result<Sound> DecodeVAG(ByteView file);

// A WAV file of the sound: RIFF/WAVE, 16-bit PCM, and a "smpl" chunk with one forward loop when
// the sound has a loop. Fails when the sound is too long for the format's 32-bit sizes.
Result<std::vector<std::uint8_t>> EncodeWAV(const Sound& sound);

}  // namespace tonecrate

#endif  // TONECRATE_SOUND_H_
