/*
 * Turns the bytes of a RIFF/WAVE file into interleaved 16-bit samples with their channel count,
 * rate and optional loop. ReadWAV walks the chunks once and only notes where the format and sample
 * bodies lie, so those two may come in either order. The format is checked after the walk, and the
 * conversion comes last because SampleAt checks neither width nor bounds itself. Malformed input
 * comes back as an Error in the Result.
 */
#include "tonecrate/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "wav_layout.h"

namespace tonecrate {
namespace {

using wav_layout::kExtensible;
using wav_layout::kFloat;
using wav_layout::kPcm;

// Builds the number from the highest byte down, so the host's byte order does not matter: 34 12
// gives 0x1234. The result holds at most four bytes.
std::uint32_t Little(const std::uint8_t* at, int bytes) {
  std::uint32_t value = 0;
  for (int k = bytes - 1; k >= 0; --k) value = value << 8 | at[k];
  return value;
}

// Compares exactly four bytes, which is why "fmt " needs its trailing space.
bool TagIs(const std::uint8_t* at, std::string_view tag) {
  return std::memcmp(at, tag.data(), 4) == 0;
}

std::string TagName(const std::uint8_t* at) {
  std::string name;
  for (int k = 0; k < 4; ++k) {
    const auto c = static_cast<char>(at[k]);
    // Bytes from 0x80 up are negative where char is signed and above 0x7F where it is not, so
    // either way they turn into '?'.
    name += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return name;
}

std::int16_t Clip(double value) {
  // NaN would pass through clamp unchanged, and converting it to an integer is undefined.
  if (std::isnan(value)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::nearbyint(value), -32768.0, 32767.0));
}

// One sample of the file, in 16 bits.
std::int16_t SampleAt(const std::uint8_t* at, std::uint16_t bits, bool floating) {
  if (floating) {
    if (bits == 32) {
      const std::uint32_t word = Little(at, 4);
      float value = 0;
      std::memcpy(&value, &word, 4);
      // Full scale is 32768, so 0.5 gives 16384, while 1.0 gives 32768 and is clipped to 32767.
      return Clip(static_cast<double>(value) * 32768.0);
    }
    const std::uint64_t word = static_cast<std::uint64_t>(Little(at + 4, 4)) << 32 | Little(at, 4);
    double value = 0;
    std::memcpy(&value, &word, 8);
    return Clip(value * 32768.0);
  }
  switch (bits) {
    case 8:
      // Eight-bit samples are unsigned around 128: 0xC0 is 192, and (192 - 128) * 256 = 16384.
      return static_cast<std::int16_t>((static_cast<int>(at[0]) - 128) * 256);
    case 16:
      return static_cast<std::int16_t>(Little(at, 2));
    case 24: {
      // The shift up puts the 24-bit sign in bit 31 and the shift back spreads it.
      const auto value = static_cast<std::int32_t>(Little(at, 3) << 8) >> 8;
      // Adding half a step rounds to nearest; 0x7FFFFF would become 32768, hence the upper limit.
      return static_cast<std::int16_t>(std::min((value + 128) >> 8, 32767));
    }
    default: {
      // Sixty-four bits leave room for the rounding term near the top of the 32-bit range.
      const auto value = static_cast<std::int64_t>(static_cast<std::int32_t>(Little(at, 4)));
      return static_cast<std::int16_t>(std::min<std::int64_t>((value + 32768) >> 16, 32767));
    }
  }
}

}  // namespace

Result<WavSound> ReadWAV(ByteView file) {
  if (file.size() < 12 || !TagIs(file.data(), "RIFF") || !TagIs(file.data() + 8, "WAVE")) {
    return Error("not a WAV file: it does not begin with RIFF and WAVE");
  }
  // The chunks end where the RIFF chunk says, or with the file where that is sooner.
  const std::size_t end = static_cast<std::size_t>(
      std::min<std::uint64_t>(file.size(), 8ull + Little(file.data() + 4, 4)));
  const std::uint8_t* format = nullptr;
  std::uint32_t format_size = 0;
  ByteView data;
  // An empty data chunk is accepted, so its presence needs a flag of its own.
  bool has_data = false;
  std::optional<SoundInfo::Loop> loop;
  for (std::size_t at = 12; at + 8 <= end;) {
    const std::uint8_t* chunk = file.data() + at;
    const std::uint32_t size = Little(chunk + 4, 4);
    // The loop condition keeps at + 8 within end, so this subtraction cannot wrap.
    if (size > end - at - 8) {
      return Error("the " + TagName(chunk) + " chunk runs past the end of the file (" +
                   std::to_string(size) + " bytes, " + std::to_string(end - at - 8) + " left)");
    }
    const std::uint8_t* body = chunk + 8;
    if (TagIs(chunk, "fmt ") && format == nullptr) {
      format = body;
      format_size = size;
    } else if (TagIs(chunk, "data") && !has_data) {
      data = ByteView(body, size);
      has_data = true;
    } else if (TagIs(chunk, "smpl") && size >= wav_layout::kSamplerSize && !loop) {
      const std::uint8_t* first_loop = body + wav_layout::kSamplerSize;
      // A count above zero with too few bytes for one loop leaves the sound without a loop.
      if (Little(body + wav_layout::kLoopCountOffset, 4) > 0 &&
          size >= wav_layout::kSamplerSize + wav_layout::kLoopSize) {
        loop = SoundInfo::Loop{Little(first_loop + wav_layout::kLoopFirstOffset, 4),
                               Little(first_loop + wav_layout::kLoopLastOffset, 4)};
      }
    }
    // A chunk of odd size is followed by a byte of padding.
    at += 8 + static_cast<std::size_t>(size) + (size % 2);
  }
  if (format == nullptr) return Error("the WAV file has no fmt chunk");
  if (format_size < wav_layout::kFormatSize) {
    return Error("the fmt chunk is " + std::to_string(format_size) + " bytes, fewer than " +
                 std::to_string(wav_layout::kFormatSize));
  }
  if (!has_data) return Error("the WAV file has no data chunk");
  std::uint16_t tag = static_cast<std::uint16_t>(Little(format, 2));
  if (tag == kExtensible) {
    if (format_size < 26) return Error("the fmt chunk of an extensible WAV file is too short");
    tag = static_cast<std::uint16_t>(Little(format + 24, 2));
  }
  WavSound sound;
  sound.channels = static_cast<std::uint16_t>(Little(format + 2, 2));
  sound.sample_rate = Little(format + 4, 4);
  const auto block = static_cast<std::uint16_t>(Little(format + 12, 2));
  sound.bits = static_cast<std::uint16_t>(Little(format + 14, 2));
  sound.floating = tag == kFloat;
  if (tag != kPcm && tag != kFloat) {
    return Error("the WAV file's samples are in format " + std::to_string(tag) +
                 ", not PCM or IEEE float");
  }
  if (sound.floating
          ? sound.bits != 32 && sound.bits != 64
          : sound.bits != 8 && sound.bits != 16 && sound.bits != 24 && sound.bits != 32) {
    return Error(std::string("the WAV file's samples are ") + std::to_string(sound.bits) + "-bit " +
                 (sound.floating ? "float, not 32- or 64-bit" : "PCM, not 8, 16, 24 or 32 bits"));
  }
  if (sound.channels == 0) return Error("the WAV file has 0 channels");
  if (sound.sample_rate == 0) return Error("the WAV file's sample rate is 0");
  const std::size_t sample_bytes = sound.bits / 8u;
  // Frames must be packed without gaps, because the conversion below steps by sample_bytes alone.
  if (block != sample_bytes * sound.channels) {
    return Error("the WAV file's frames are " + std::to_string(block) + " bytes, not " +
                 std::to_string(sample_bytes * sound.channels) + " for " +
                 std::to_string(sound.channels) + " channels of " + std::to_string(sound.bits) +
                 " bits");
  }
  try {
    // Drops a trailing partial frame: 10 bytes of 16-bit stereo are 5 samples, of which 4 are
    // kept.
    const std::size_t count = data.size() / sample_bytes / sound.channels * sound.channels;
    sound.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      sound.samples[i] = SampleAt(data.data() + i * sample_bytes, sound.bits, sound.floating);
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemoryError();
  }
  sound.loop = loop;
  return sound;
}

}  // namespace tonecrate
