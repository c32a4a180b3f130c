#include "tonecrate/sound.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "adpcm.h"
#include "allocation.h"
#include "vag_layout.h"

namespace tonecrate {
namespace {

using adpcm::kFrameSize;
using adpcm::kSamplesPerFrame;

constexpr std::size_t kDataSizeOffset = 12;
constexpr std::size_t kSampleRateOffset = 16;

struct Header {
  bool big_endian = true;
  std::uint32_t data_size = 0;
  std::uint32_t sample_rate = 0;
};

std::uint32_t ReadWord(const std::uint8_t* at, bool big_endian) {
  std::uint32_t word = 0;
  for (int k = 0; k < 4; ++k) {
    const std::uint8_t byte = at[big_endian ? k : 3 - k];
    word = (word << 8) | byte;
  }
  return word;
}

// The header at the start of `file`; `file` holds at least kHeaderSize bytes.
std::optional<Header> ReadHeader(const std::uint8_t* file) {
  Header header;
  if (std::memcmp(file, "VAGp", 4) == 0) {
    header.big_endian = true;
  } else if (std::memcmp(file, "pGAV", 4) == 0) {
    header.big_endian = false;
  } else {
    return std::nullopt;
  }
  header.data_size = ReadWord(file + kDataSizeOffset, header.big_endian);
  header.sample_rate = ReadWord(file + kSampleRateOffset, header.big_endian);
  return header;
}

// Where one channel's bytes lie in the file: all of them (mono), or every other block of a
// stereo file. A block holds a whole number of frames, and the header is three frames long, so
// no frame straddles two blocks.
struct ChannelLayout {
  ByteView file;
  std::size_t side = 0;    // 0: the left channel, or the only one
  std::size_t stride = 1;  // 2 for a stereo file: its channels alternate
  std::size_t block = 0;   // the block size of a stereo file; 0 for mono

  // The channel's own bytes: its header and its data.
  std::uint64_t size() const {
    if (block == 0) return file.size();
    std::uint64_t bytes = 0;
    for (std::size_t at = side * block; at < file.size(); at += stride * block) {
      bytes += std::min(block, file.size() - at);
    }
    return bytes;
  }
  // The byte at `offset` of the channel's own bytes.
  const std::uint8_t* At(std::uint64_t offset) const {
    if (block == 0) return file.data() + offset;
    const std::uint64_t in_file = (offset / block * stride + side) * block + offset % block;
    return file.data() + in_file;
  }
};

// What a channel's decoding found besides its samples.
struct ChannelNotes {
  std::optional<Sound::Loop> loop;
  std::optional<Sound::Shortfall> cut_short;
  std::uint64_t skipped_frames = 0;
  std::uint64_t frames = 0;  // sample frames decoded
};

// Decodes one channel into every kStride-th place from `out`, which has room for every frame.
template <std::size_t kStride>
ChannelNotes DecodeChannel(const ChannelLayout& layout, const Header& header, std::int16_t* out) {
  ChannelNotes notes;
  const std::uint64_t available = layout.size() - kHeaderSize;
  if (header.data_size > available) notes.cut_short = Sound::Shortfall{available, header.data_size};
  const std::uint64_t frames = std::min<std::uint64_t>(available, header.data_size) / kFrameSize;
  std::optional<std::uint64_t> loop_start;
  std::int64_t older = 0;
  std::int64_t previous = 0;
  for (std::uint64_t f = 0; f < frames; ++f) {
    const std::uint8_t* frame = layout.At(kHeaderSize + f * kFrameSize);
    const unsigned predictor = frame[0] >> 4;
    const unsigned shift = frame[0] & 0xFu;
    const std::uint8_t flags = frame[1];
    if ((flags & adpcm::kEndMarker) == adpcm::kEndMarker) break;
    if ((flags & adpcm::kStartsLoop) != 0 && !loop_start) loop_start = notes.frames;
    switch (predictor) {
      case 0:
        adpcm::DecodeFrame<0, kStride>(frame + 2, shift, previous, older, out);
        break;
      case 1:
        adpcm::DecodeFrame<1, kStride>(frame + 2, shift, previous, older, out);
        break;
      case 2:
        adpcm::DecodeFrame<2, kStride>(frame + 2, shift, previous, older, out);
        break;
      case 3:
        adpcm::DecodeFrame<3, kStride>(frame + 2, shift, previous, older, out);
        break;
      case 4:
        adpcm::DecodeFrame<4, kStride>(frame + 2, shift, previous, older, out);
        break;
      default:
        ++notes.skipped_frames;
        break;
    }
    if (predictor < adpcm::kCoefficients.size()) {
      out += kSamplesPerFrame * kStride;
      notes.frames += kSamplesPerFrame;
    }
    if ((flags & adpcm::kEndsSound) != 0) {
      // A loop that holds no sample (its frames were skipped) is none.
      const std::uint64_t first = loop_start.value_or(0);
      if ((flags & adpcm::kRepeats) != 0 && first < notes.frames) {
        notes.loop = Sound::Loop{first, notes.frames - 1};
      }
      break;
    }
  }
  return notes;
}

void PutLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

void PutTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

Result<Sound> DecodeAll(ByteView file) {
  if (file.size() < kHeaderSize) {
    return Error("the file is shorter than the 48 bytes of a VAG header (" +
                 std::to_string(file.size()) + " bytes)");
  }
  const std::optional<Header> header = ReadHeader(file.data());
  if (!header) return Error("not a VAG file: it starts with neither VAGp nor pGAV");
  if (header->sample_rate == 0) return Error("the header gives a sample rate of 0");

  Sound sound;
  sound.sample_rate = header->sample_rate;
  std::optional<Header> second;
  if (file.size() >= kStereoBlockSize + kHeaderSize) {
    second = ReadHeader(file.data() + kStereoBlockSize);
  }
  const bool stereo = second && second->big_endian == header->big_endian &&
                      second->sample_rate == header->sample_rate;
  sound.channels = stereo ? 2 : 1;
  const std::vector<ChannelLayout> layouts =
      stereo ? std::vector<ChannelLayout>{{file, 0, 2, kStereoBlockSize},
                                          {file, 1, 2, kStereoBlockSize}}
             : std::vector<ChannelLayout>{{file}};
  const std::vector<Header> headers =
      stereo ? std::vector<Header>{*header, *second} : std::vector<Header>{*header};

  // Each channel goes straight into its places among the samples, which start silent, so that
  // a channel that ends first is filled with silence.
  std::uint64_t most_frames = 0;
  for (std::size_t side = 0; side < layouts.size(); ++side) {
    const std::uint64_t data =
        std::min(layouts[side].size() - kHeaderSize, std::uint64_t{headers[side].data_size});
    most_frames = std::max(most_frames, data / kFrameSize * kSamplesPerFrame);
  }
  sound.samples.resize(static_cast<std::size_t>(most_frames * sound.channels));
  std::uint64_t frames = 0;
  bool cut_short = false;
  std::uint64_t present = 0;
  std::uint64_t declared = 0;
  for (std::size_t side = 0; side < layouts.size(); ++side) {
    std::int16_t* out = sound.samples.data() + side;
    const ChannelNotes notes = stereo ? DecodeChannel<2>(layouts[side], headers[side], out)
                                      : DecodeChannel<1>(layouts[side], headers[side], out);
    frames = std::max(frames, notes.frames);
    if (!sound.loop) sound.loop = notes.loop;
    sound.skipped_frames += notes.skipped_frames;
    cut_short = cut_short || notes.cut_short.has_value();
    present += notes.cut_short ? notes.cut_short->present : headers[side].data_size;
    declared += headers[side].data_size;
  }
  if (cut_short) sound.cut_short = Sound::Shortfall{present, declared};
  sound.samples.resize(static_cast<std::size_t>(frames * sound.channels));
  return sound;
}

Result<std::vector<std::uint8_t>> EncodeAll(const Sound& sound) {
  if (sound.channels == 0 || sound.sample_rate == 0) {
    return Error("a sound needs at least one channel and a sample rate");
  }
  constexpr std::uint64_t kFormatChunk = 8 + 16;
  constexpr std::uint64_t kSampleChunk = 8 + 36 + 24;
  const std::uint64_t data_bytes = std::uint64_t{sound.samples.size()} * 2;
  const std::uint64_t riff_size =
      4 + kFormatChunk + 8 + data_bytes + (sound.loop ? kSampleChunk : 0);
  const std::uint64_t byte_rate = std::uint64_t{sound.sample_rate} * sound.channels * 2;
  if (riff_size > 0xFFFFFFFFu || byte_rate > 0xFFFFFFFFu) {
    return Error("the sound is too long for a WAV file");
  }

  std::vector<std::uint8_t> wav;
  wav.reserve(static_cast<std::size_t>(riff_size + 8));
  PutTag(wav, "RIFF");
  PutLittleEndian(wav, riff_size, 4);
  PutTag(wav, "WAVE");

  PutTag(wav, "fmt ");
  PutLittleEndian(wav, 16, 4);
  PutLittleEndian(wav, 1, 2);  // PCM
  PutLittleEndian(wav, sound.channels, 2);
  PutLittleEndian(wav, sound.sample_rate, 4);
  PutLittleEndian(wav, byte_rate, 4);
  PutLittleEndian(wav, std::uint64_t{sound.channels} * 2, 2);  // bytes per sample frame
  PutLittleEndian(wav, 16, 2);                                 // bits per sample

  PutTag(wav, "data");
  PutLittleEndian(wav, data_bytes, 4);
  const std::size_t samples_at = wav.size();
  wav.resize(samples_at + static_cast<std::size_t>(data_bytes));
  std::uint8_t* out = wav.data() + samples_at;
  for (const std::int16_t sample : sound.samples) {
    const auto bits = static_cast<std::uint16_t>(sample);
    *out++ = static_cast<std::uint8_t>(bits);
    *out++ = static_cast<std::uint8_t>(bits >> 8);
  }

  // After the samples, where readers that know no other chunk than "data" never look.
  if (sound.loop) {
    PutTag(wav, "smpl");
    PutLittleEndian(wav, 36 + 24, 4);
    PutLittleEndian(wav, 0, 4);                                // manufacturer
    PutLittleEndian(wav, 0, 4);                                // product
    PutLittleEndian(wav, 1000000000u / sound.sample_rate, 4);  // sample period, ns
    PutLittleEndian(wav, 60, 4);                               // MIDI unity note: middle C
    PutLittleEndian(wav, 0, 4);                                // pitch fraction
    PutLittleEndian(wav, 0, 4);                                // SMPTE format
    PutLittleEndian(wav, 0, 4);                                // SMPTE offset
    PutLittleEndian(wav, 1, 4);                                // loops
    PutLittleEndian(wav, 0, 4);                                // sampler data
    PutLittleEndian(wav, 0, 4);                                // cue point id
    PutLittleEndian(wav, 0, 4);                                // forward
    PutLittleEndian(wav, sound.loop->first, 4);
    PutLittleEndian(wav, sound.loop->last, 4);
    PutLittleEndian(wav, 0, 4);  // fraction
    PutLittleEndian(wav, 0, 4);  // play count: for ever
  }
  return wav;
}

}  // namespace

Result<Sound> DecodeVAG(ByteView file) {
  return CatchAllocationFailure([&] { return DecodeAll(file); });
}

Result<std::vector<std::uint8_t>> EncodeWAV(const Sound& sound) {
  return CatchAllocationFailure([&] { return EncodeAll(sound); });
}

}  // namespace tonecrate
