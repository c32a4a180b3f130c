#include "tonecrate/sound.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "adpcm.h"

namespace tonecrate {
namespace {

using adpcm::kFrameSize;
using adpcm::kSamplesPerFrame;

constexpr std::size_t kHeaderSize = 48;
// A stereo file alternates its channels in blocks of this many bytes, as the archive does.
constexpr std::size_t kStereoBlock = 8192;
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

// One channel: its header and then its data, contiguous.
struct Channel {
  std::vector<std::int16_t> samples;
  std::optional<Sound::Loop> loop;
  std::optional<Sound::Shortfall> cut_short;
  std::uint64_t skipped_frames = 0;
};

Channel DecodeChannel(ByteView stream, const Header& header) {
  Channel channel;
  const ByteView available = stream.subspan(kHeaderSize);
  if (header.data_size > available.size()) {
    channel.cut_short = Sound::Shortfall{available.size(), header.data_size};
  }
  const ByteView data = available.first(std::min<std::size_t>(available.size(), header.data_size));
  const std::size_t frames = data.size() / kFrameSize;
  channel.samples.reserve(frames * kSamplesPerFrame);
  std::optional<std::uint64_t> loop_start;
  std::int64_t older = 0;
  std::int64_t previous = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* frame = data.data() + f * kFrameSize;
    const unsigned predictor = frame[0] >> 4;
    const unsigned shift = frame[0] & 0xFu;
    const std::uint8_t flags = frame[1];
    if ((flags & adpcm::kEndMarker) == adpcm::kEndMarker) break;
    if ((flags & adpcm::kStartsLoop) != 0 && !loop_start) loop_start = channel.samples.size();
    if (predictor < adpcm::kCoefficients.size()) {
      for (std::size_t i = 2; i < kFrameSize; ++i) {
        for (const unsigned nibble : {frame[i] & 0xFu, static_cast<unsigned>(frame[i] >> 4)}) {
          const std::int64_t sample =
              adpcm::Reconstruct(adpcm::SignedNibble(nibble), shift, previous, older, predictor);
          channel.samples.push_back(adpcm::Clamp(sample));
          older = previous;
          previous = sample;
        }
      }
    } else {
      ++channel.skipped_frames;
    }
    if ((flags & adpcm::kEndsSound) != 0) {
      // A loop that holds no sample (its frames were skipped) is none.
      const std::uint64_t first = loop_start.value_or(0);
      if ((flags & adpcm::kRepeats) != 0 && first < channel.samples.size()) {
        channel.loop = Sound::Loop{first, channel.samples.size() - 1};
      }
      break;
    }
  }
  return channel;
}

// The bytes of one channel of a stereo file: every other block, from `first_block` on.
std::vector<std::uint8_t> ChannelStream(ByteView file, std::size_t first_block) {
  std::vector<std::uint8_t> stream;
  stream.reserve(file.size() / 2 + kStereoBlock);
  for (std::size_t at = first_block * kStereoBlock; at < file.size(); at += 2 * kStereoBlock) {
    const ByteView block = file.subspan(at, std::min(kStereoBlock, file.size() - at));
    stream.insert(stream.end(), block.begin(), block.end());
  }
  return stream;
}

void PutLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

void PutTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

Result<Sound> DecodeVAG(ByteView file) {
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
  if (file.size() >= kStereoBlock + kHeaderSize) {
    second = ReadHeader(file.data() + kStereoBlock);
  }
  if (!second || second->big_endian != header->big_endian ||
      second->sample_rate != header->sample_rate) {
    Channel mono = DecodeChannel(file, *header);
    sound.samples = std::move(mono.samples);
    sound.loop = mono.loop;
    sound.cut_short = mono.cut_short;
    sound.skipped_frames = mono.skipped_frames;
    return sound;
  }

  sound.channels = 2;
  const std::vector<std::uint8_t> left_stream = ChannelStream(file, 0);
  const std::vector<std::uint8_t> right_stream = ChannelStream(file, 1);
  const Channel left = DecodeChannel(left_stream, *header);
  const Channel right = DecodeChannel(right_stream, *second);
  const std::size_t frames = std::max(left.samples.size(), right.samples.size());
  sound.samples.resize(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    sound.samples[2 * i] = i < left.samples.size() ? left.samples[i] : std::int16_t{0};
    sound.samples[2 * i + 1] = i < right.samples.size() ? right.samples[i] : std::int16_t{0};
  }
  sound.loop = left.loop ? left.loop : right.loop;
  if (left.cut_short || right.cut_short) {
    const auto present = [](const Channel& c, std::uint64_t whole) {
      return c.cut_short ? c.cut_short->present : whole;
    };
    const auto declared = [](const Channel& c, std::uint64_t whole) {
      return c.cut_short ? c.cut_short->declared : whole;
    };
    sound.cut_short =
        Sound::Shortfall{present(left, header->data_size) + present(right, second->data_size),
                         declared(left, header->data_size) + declared(right, second->data_size)};
  }
  sound.skipped_frames = left.skipped_frames + right.skipped_frames;
  return sound;
}

Result<std::vector<std::uint8_t>> EncodeWAV(const Sound& sound) {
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
  for (const std::int16_t sample : sound.samples) {
    PutLittleEndian(wav, static_cast<std::uint16_t>(sample), 2);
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

}  // namespace tonecrate
