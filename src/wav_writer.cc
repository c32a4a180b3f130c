// The WAV files the library writes: RIFF/WAVE, 16-bit PCM, and a "smpl" chunk after the samples
// where the sound loops.
#include <bit>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "allocation.h"
#include "tonecrate/wav.h"
#include "wav_layout.h"

namespace tonecrate {
namespace {

// Emits the low `bytes` bytes of value, lowest first, and drops higher bits without a word: 44100
// (0xAC44) in 4 bytes comes out as 44 AC 00 00. A value too wide for its field has to be refused
// before it gets here.
void PutLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// The array reference takes only four-character literals, with their closing NUL as the fifth
// element; tag + 4 leaves that NUL out of the file.
void PutTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

Result<WavFraming> Frame(const SoundInfo& sound) {
  if (sound.channels == 0 || sound.sample_rate == 0) {
    return Error("a sound needs at least one channel and a sample rate");
  }
  constexpr std::uint64_t kHeaderBytes = 12 + 8 + wav_layout::kFormatSize + 8;  // RIFF, fmt, data
  constexpr std::uint64_t kSampleChunkBody = wav_layout::kSamplerSize + wav_layout::kLoopSize;
  constexpr std::uint64_t kSampleChunk = 8 + kSampleChunkBody;
  const std::uint64_t data_bytes = sound.frame_count * sound.channels * 2;
  // The RIFF size leaves out the first 8 bytes, the tag and this size itself. 100 mono frames give
  // 44 - 8 + 200 = 236, and 68 more with a loop. No padding byte is counted because 16-bit samples
  // and the 60-byte smpl body are both even.
  const std::uint64_t riff_size = kHeaderBytes - 8 + data_bytes + (sound.loop ? kSampleChunk : 0);
  if (!wav_layout::ByteRateFits(sound.sample_rate, sound.channels)) {
    return Error("the sample rate is too high for a WAV file");
  }
  const std::uint64_t byte_rate = std::uint64_t{sound.sample_rate} * sound.channels * 2;
  if (riff_size > 0xFFFFFFFFu) return Error("the sound is too long for a WAV file");

  WavFraming framing;
  framing.size = riff_size + 8;
  std::vector<std::uint8_t>& wav = framing.header;
  PutTag(wav, "RIFF");
  PutLittleEndian(wav, riff_size, 4);
  PutTag(wav, "WAVE");

  PutTag(wav, "fmt ");
  PutLittleEndian(wav, wav_layout::kFormatSize, 4);
  PutLittleEndian(wav, wav_layout::kPcm, 2);
  PutLittleEndian(wav, sound.channels, 2);
  PutLittleEndian(wav, sound.sample_rate, 4);
  PutLittleEndian(wav, byte_rate, 4);
  PutLittleEndian(wav, std::uint64_t{sound.channels} * 2, 2);  // bytes per sample frame
  PutLittleEndian(wav, 16, 2);                                 // bits per sample

  PutTag(wav, "data");
  PutLittleEndian(wav, data_bytes, 4);

  // After the samples, where readers that know no other chunk than "data" never look.
  if (sound.loop) {
    std::vector<std::uint8_t>& chunk = framing.trailer;
    PutTag(chunk, "smpl");
    // The sampler's facts, then the one loop.
    PutLittleEndian(chunk, kSampleChunkBody, 4);
    PutLittleEndian(chunk, 0, 4);                                // manufacturer
    PutLittleEndian(chunk, 0, 4);                                // product
    // Rounded down: 44100 Hz gives 22675 ns. The check for a zero rate at the top keeps this
    // division valid.
    PutLittleEndian(chunk, 1000000000u / sound.sample_rate, 4);  // sample period, ns
    PutLittleEndian(chunk, 60, 4);                               // MIDI unity note: middle C
    PutLittleEndian(chunk, 0, 4);                                // pitch fraction
    PutLittleEndian(chunk, 0, 4);                                // SMPTE format
    PutLittleEndian(chunk, 0, 4);                                // SMPTE offset
    // Seven 4-byte fields come before this one, which puts it at kLoopCountOffset (28). A field
    // added or dropped above would move it away from where the layout has it.
    PutLittleEndian(chunk, 1, 4);                                // loops
    PutLittleEndian(chunk, 0, 4);                                // sampler data
    PutLittleEndian(chunk, 0, 4);                                // cue point id
    PutLittleEndian(chunk, 0, 4);                                // forward
    PutLittleEndian(chunk, sound.loop->first, 4);
    PutLittleEndian(chunk, sound.loop->last, 4);
    PutLittleEndian(chunk, 0, 4);  // fraction
    PutLittleEndian(chunk, 0, 4);  // play count: for ever
  }
  return framing;
}

}  // namespace

Result<WavFraming> FrameWAV(const SoundInfo& sound) {
  return CatchAllocationFailure([&] { return Frame(sound); });
}

// The result borrows: from samples on a little-endian machine, from scratch on others, where the
// next call with the same scratch overwrites it. Use it up before either one changes.
ByteView WavSampleBytes(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& scratch) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::as_bytes(samples).empty()
               ? ByteView{}
               : ByteView(reinterpret_cast<const std::uint8_t*>(samples.data()),
                          samples.size() * 2);
  } else {
    scratch.resize(samples.size() * 2);
    std::uint8_t* bytes = scratch.data();
    for (const std::int16_t sample : samples) {
      // Going through the unsigned type gives the two's complement bits to cut up: -2 becomes
      // 0xFFFE and is stored as FE FF.
      const auto bits = static_cast<std::uint16_t>(sample);
      *bytes++ = static_cast<std::uint8_t>(bits);
      *bytes++ = static_cast<std::uint8_t>(bits >> 8);
    }
    return scratch;
  }
}

// Sends the header, the samples block by block, then the trailer, and stops at the first failure
// of decoder or write. The header's sizes are settled before any sample is decoded, so framing has
// to describe the very sound the decoder will give.
Status WriteWAV(VAGDecoder& decoder, const WavFraming& framing,
                const std::function<Status(ByteView)>& write) {
  if (Status written = write(framing.header); !written) return written;
  const std::size_t channels = decoder.info().channels;
  std::vector<std::int16_t> samples;
  std::vector<std::uint8_t> scratch;
  if (Status made = CatchAllocationFailure([&]() -> Status {
        samples.resize(kDecodeBlockFrames * channels);
        return {};
      });
      !made) {
    return made;
  }
  while (true) {
    const Result<std::size_t> frames = decoder.Read(samples);
    if (!frames) return frames.error();
    if (*frames == 0) break;
    // Read counts frames while the buffer counts samples. A block shorter than the buffer must be
    // cut here, or samples of the block before it would be written again.
    const std::span<const std::int16_t> block = std::span(samples).first(*frames * channels);
    if (Status written = write(WavSampleBytes(block, scratch)); !written) return written;
  }
  return write(framing.trailer);
}

Result<std::vector<std::uint8_t>> EncodeWAV(const Sound& sound) {
  return CatchAllocationFailure([&]() -> Result<std::vector<std::uint8_t>> {
    SoundInfo info = sound;
    // The count is taken from the samples held, whatever frame_count the sound carries, so that
    // the header's sizes match the bytes appended below.
    info.frame_count = sound.frames();
    Result<WavFraming> framing = Frame(info);
    if (!framing) return std::move(framing).error();
    std::vector<std::uint8_t> wav = std::move(framing->header);
    // framing->size covers header, samples and trailer, so the two inserts below fit without
    // growing the vector again.
    wav.reserve(static_cast<std::size_t>(framing->size));
    std::vector<std::uint8_t> scratch;
    const ByteView samples = WavSampleBytes(sound.samples, scratch);
    wav.insert(wav.end(), samples.begin(), samples.end());
    wav.insert(wav.end(), framing->trailer.begin(), framing->trailer.end());
    return wav;
  });
}

}  // namespace tonecrate
