// VAG sound files decoded into samples, whole or a block at a time (their WAV files: wav.h).
#ifndef TONECRATE_SOUND_H_
#define TONECRATE_SOUND_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tonecrate/bytes.h"
#include "tonecrate/format.h"
#include "tonecrate/result.h"

namespace tonecrate {

// What a VAG file holds, as its headers and the flags of its frames tell it.
struct SoundInfo {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;
  // Sample frames (one sample per channel each): always a whole number of ADPCM frames of 28.
  std::uint64_t frame_count = 0;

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
};

// A decoded sound: 16-bit samples, the channels of each sample frame side by side.
struct Sound : SoundInfo {
  std::vector<std::int16_t> samples;

  std::uint64_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// The layout of a VAG file: a 48-byte header ("VAGp" with big-endian fields, or "pGAV" with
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
// Every reader fails on a file shorter than its header, a magic that is neither, and a sample
// rate of 0.

// How many of the first bytes of a VAG file of `file_size` bytes its readers read: its headers
// and the data they declare, a stereo file's blocks whole, so that those bytes alone give the
// same sound. `head` is the file's first kVAGHeadSize bytes, or all of a shorter file. For a
// caller that reads a sound out of a larger file: a piece of an archive runs to the next header.
inline constexpr std::size_t kVAGHeadSize = 8192 + 48;
std::uint64_t VAGReadExtent(ByteView head, std::uint64_t file_size);

// The facts of the file, from its headers and one pass over its frames' flags: nothing is
// decoded.
Result<SoundInfo> InspectVAG(ByteView file);

// Decodes a VAG file a block of samples at a time, to the samples DecodeVAG gives, so that a
// sound of any length needs the memory of one block. The file's bytes, or the source they are
// read from, must outlive the decoder.
class VAGDecoder {
 public:
  static Result<VAGDecoder> Open(ByteView file);
  // The file read from `source` a few blocks at a time, twice (once for its facts, once for its
  // samples): a source that fails fails the call it fails in, with its error.
  static Result<VAGDecoder> Open(ByteSource& source);
  VAGDecoder(VAGDecoder&&) noexcept;
  VAGDecoder& operator=(VAGDecoder&&) noexcept;
  ~VAGDecoder();

  const SoundInfo& info() const;
  // Decodes each block read on up to `threads` threads (1, the default, is the calling thread
  // alone), a long block's parts side by side: the same samples whatever the number.
  void UseThreads(unsigned threads);
  // The sample frames not yet read.
  std::uint64_t frames_left() const;

  // The next sample frames, the channels side by side, into `out`: as many whole ADPCM frames'
  // worth (28 sample frames each) as `out` holds, and no more than are left. Returns the
  // sample frames written: 0 once every one has been read, or when `out` holds fewer than 28.
  // Fails only where the source fails; the decoder is of no further use then.
  Result<std::size_t> Read(std::span<std::int16_t> out);

 private:
  struct State;
  // Reads the headers and walks the frames' flags of the file `state` reads.
  static Result<VAGDecoder> Prepare(std::unique_ptr<State> state);
  explicit VAGDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The whole sound at once.
Result<Sound> DecodeVAG(ByteView file);

// The sample frames decoded at a time where a sound is converted a block at a time: a few
// hundred KiB, whatever the sound's length.
inline constexpr std::size_t kDecodeBlockFrames = kSamplesPerVAGFrame * 2048;

}  // namespace tonecrate

#endif  // TONECRATE_SOUND_H_
