// WAV files read into 16-bit samples for the encoder: whole, or a block at a time from a file
// read at offsets or from a stream read once, so that a sound of any length needs the memory of
// a block; and decoded sounds written as WAV files, whole or a block at a time.
#ifndef TONECRATE_WAV_H_
#define TONECRATE_WAV_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tonecrate/bytes.h"
#include "tonecrate/result.h"
#include "tonecrate/sound.h"

namespace tonecrate {

// What a WAV file's headers say of its sound.
struct WavFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;  // of the file's samples
  bool floating = false;   // IEEE float samples
  // The first loop of its "smpl" chunk, as its first and last sample frame; where the loop's
  // last is the sound's length, as editors also write it, it ends with the last sample frame.
  std::optional<SoundInfo::Loop> loop;
  // How that loop plays, as the chunk says: 0 forward, 1 forward and back, 2 backward (a VAG
  // file plays forward alone).
  std::uint32_t loop_type = 0;
  // The sample frames of the data, or nothing where the data runs to the end of a stream,
  // which is known only once it is read.
  std::optional<std::uint64_t> frame_count;
};

// Fails where the smpl chunk's loop plays other than forward, which a VAG file cannot, in words
// that say how it plays; nothing for a forward loop or none.
Status CheckForwardLoop(const WavFormat& format);

// Reads a RIFF/WAVE file: PCM of 8 (unsigned), 16, 24 or 32 bits, or IEEE float of 32 or 64
// bits, plain or WAVE_FORMAT_EXTENSIBLE, with any number of channels and any sample rate above
// 0. Samples of more than 16 bits are rounded to 16, floats scaled by 32768 and clipped. Chunks
// of odd size are followed by a byte of padding; chunks other than "fmt ", "data" and "smpl" are
// passed over.
//
// Sizes as streaming writers leave them, who cannot know them when they write the header, are
// read to the end of the input: a RIFF size of 0, 0xFFFFFFFF, 0x7FFFF000 or one beyond the
// input's end, and a data size of 0xFFFFFFFF or 0x7FFFF000, or either rounded down to whole
// sample frames (sox writes so into a pipe); a data size of 0 where the RIFF size puts no chunk
// after it; a data size beyond the input's end (the ending's cut_short tells it).
//
// Fails with what is wrong: no RIFF/WAVE, no "fmt " or "data" chunk, another chunk that runs
// past the end of the input, a format other than these (an extensible file's whole 16-byte
// sub-format is checked), 0 channels, a rate of 0, or a frame size that does not match them, a
// "smpl" chunk that counts a loop but ends inside its record.
class WavReader {
 public:
  // The file in memory, which must outlive the reader.
  static Result<WavReader> Open(ByteView file);
  // The file read at offsets: its chunks found first, wherever they lie, then its data a block
  // at a time. The source must outlive the reader.
  static Result<WavReader> Open(ByteSource& source);
  // The file read once, from first to last. A "smpl" chunk after the data is found where the
  // data is at most kStreamLookahead bytes, which are held meanwhile; after a longer one it is
  // found too late for the sound, which ending() then tells. A "fmt " chunk after such data
  // fails. The stream must outlive the reader.
  static Result<WavReader> Open(ByteStream& stream);
  static constexpr std::size_t kStreamLookahead = std::size_t{32} << 20;

  WavReader(WavReader&&) noexcept;
  WavReader& operator=(WavReader&&) noexcept;
  ~WavReader();

  const WavFormat& format() const;

  // The next sample frames in 16 bits, the channels side by side, into `out`: as many whole
  // sample frames as it holds and are left. Returns the sample frames written, 0 at the end of
  // the data (a last frame cut short is left out). Fails only where the input fails, or where
  // the chunks after a stream's data are malformed; the reader is of no further use then.
  Result<std::size_t> Read(std::span<std::int16_t> out);

  // What the reader found at the data's end, once Read has returned 0: how many sample frames
  // there were; the bytes the data chunk declared and those there were, where the input ended
  // first; a stream's loop of a "smpl" chunk that came too late for the sound.
  struct Ending {
    std::uint64_t frame_count = 0;
    std::optional<SoundInfo::Shortfall> cut_short;
    std::optional<SoundInfo::Loop> late_loop;
  };
  const Ending& ending() const;

 private:
  struct State;
  static Result<WavReader> Prepare(std::unique_ptr<State> state);
  explicit WavReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A WAV file's sound, whole: its format and its samples, the channels of each sample frame
// side by side.
struct WavSound : WavFormat {
  std::vector<std::int16_t> samples;
  std::optional<SoundInfo::Shortfall> cut_short;
};

// The file in memory read whole, as WavReader reads it.
Result<WavSound> ReadWAV(ByteView file);

// ---- Writing ----

// The bytes of a WAV file around its samples: RIFF/WAVE, 16-bit PCM, the header before the
// samples, and after them a "smpl" chunk with one forward loop when the sound has a loop.
// Fails when the sound is too long for the format's 32-bit sizes or its rate too high.
struct WavFraming {
  std::vector<std::uint8_t> header;
  std::vector<std::uint8_t> trailer;
  std::uint64_t size = 0;  // of the whole file, samples included
};
Result<WavFraming> FrameWAV(const SoundInfo& sound);

// The WAV file of the decoder's sound, `framing` its FrameWAV, handed to `write` a block at a
// time: the header, the samples, the trailer. Stops at the first failure of `write` or of the
// decoder, and returns it.
Status WriteWAV(VAGDecoder& decoder, const WavFraming& framing,
                const std::function<Status(ByteView)>& write);

// `samples` as a WAV file's data holds them: 16 bits each, little-endian. On a little-endian
// machine these are the samples' own bytes, and `scratch` is left alone; elsewhere they are
// made in `scratch`.
ByteView WavSampleBytes(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& scratch);

// A WAV file of the sound, whole.
Result<std::vector<std::uint8_t>> EncodeWAV(const Sound& sound);

}  // namespace tonecrate

#endif  // TONECRATE_WAV_H_
