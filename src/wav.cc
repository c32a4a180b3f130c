#include "tonecrate/wav.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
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

// The chunk's tag as a message names it: its printable characters, the spaces that pad it to
// four left out ("fmt ").
std::string TagName(const std::uint8_t* at) {
  std::string name;
  for (int k = 0; k < 4; ++k) {
    const auto c = static_cast<char>(at[k]);
    name += c >= 0x20 && c < 0x7F ? c : '?';
  }
  while (name.size() > 1 && name.back() == ' ') name.pop_back();
  return name;
}

// The sizes streaming writers put where they cannot know the size; a data size may be one
// rounded down to whole frames of `block` bytes.
bool IsUnknownSize(std::uint32_t size, std::uint32_t block = 1) {
  for (const std::uint32_t placeholder : {0xFFFFFFFFu, 0x7FFFF000u}) {
    if (size == placeholder || (block > 1 && size == placeholder / block * block)) return true;
  }
  return false;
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

// The GUID as it is written: its first three fields little-endian, the rest as bytes.
std::string GuidText(const std::uint8_t* at) {
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                Little(at, 4), Little(at + 4, 2), Little(at + 6, 2), at[8], at[9], at[10], at[11],
                at[12], at[13], at[14], at[15]);
  return text;
}

// The input, however it is read: at any offset, or a stream only forwards.
class Input {
 public:
  virtual ~Input() = default;
  // The input's size, where it is known before it is read.
  virtual std::optional<std::uint64_t> size() const = 0;
  // The bytes from `offset` into `out`; fewer only at the input's end. A stream reads only from
  // where it is or after, passing over the bytes between.
  virtual Result<std::size_t> ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // Whether it is a stream.
  virtual bool once() const { return false; }
  // For a stream: how many bytes it has given, those passed over included.
  virtual std::uint64_t position() const { return 0; }
};

class MemoryInput final : public Input {
 public:
  explicit MemoryInput(ByteView bytes) : bytes_(bytes) {}
  std::optional<std::uint64_t> size() const override { return bytes_.size(); }
  Result<std::size_t> ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset >= bytes_.size()) return std::size_t{0};
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), bytes_.size() - offset));
    std::memcpy(out.data(), bytes_.data() + offset, count);
    return count;
  }

 private:
  ByteView bytes_;
};

class SourceInput final : public Input {
 public:
  explicit SourceInput(ByteSource& source) : source_(source) {}
  std::optional<std::uint64_t> size() const override { return source_.size(); }
  Result<std::size_t> ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset >= source_.size()) return std::size_t{0};
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), source_.size() - offset));
    if (Status read = source_.ReadAt(offset, out.first(count)); !read) {
      return std::move(read).error();
    }
    return count;
  }

 private:
  ByteSource& source_;
};

class StreamInput final : public Input {
 public:
  explicit StreamInput(ByteStream& stream) : stream_(stream) {}
  std::optional<std::uint64_t> size() const override { return std::nullopt; }
  bool once() const override { return true; }
  std::uint64_t position() const override { return position_; }
  Result<std::size_t> ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // The reader asks only forwards; what lies between is passed over.
    if (offset < position_) return Error("the WAV file would be read back, which a stream cannot");
    std::array<std::uint8_t, 4096> skipped;
    while (position_ < offset && !ended_) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(skipped.size(), offset - position_));
      Result<std::size_t> got = stream_.Read(std::span(skipped).first(want));
      if (!got) return std::move(got).error();
      position_ += *got;
      ended_ = *got < want;
    }
    if (ended_ || out.empty()) return std::size_t{0};
    Result<std::size_t> got = stream_.Read(out);
    if (!got) return std::move(got).error();
    position_ += *got;
    ended_ = *got < out.size();
    return *got;
  }

 private:
  ByteStream& stream_;
  std::uint64_t position_ = 0;
  bool ended_ = false;
};

// Where the chunks were found.
struct Chunks {
  std::array<std::uint8_t, wav_layout::kExtensibleSize> format{};
  std::optional<std::uint32_t> format_size;
  std::optional<SoundInfo::Loop> loop;
  std::uint32_t loop_type = 0;
  bool has_data = false;
  std::uint64_t data_offset = 0;
  // The data's size, where it ends before the input does.
  std::optional<std::uint64_t> data_size;
  std::optional<std::uint32_t> declared_data_size;
};

// The chunk at `at`, of `size` bytes of body, is one the walk reads: "fmt " and "smpl".
Status ReadChunkBody(Input& input, const std::uint8_t* header, std::uint64_t at, std::uint32_t size,
                     Chunks& chunks) {
  const std::uint64_t body = at + 8;
  if (TagIs(header, "fmt ") && !chunks.format_size) {
    // Said at once: a size too small for a format would send the walk into the format's bytes,
    // which it would take for chunks of their own.
    if (size < wav_layout::kFormatSize) {
      return Error("the fmt chunk is " + std::to_string(size) + " bytes, fewer than " +
                   std::to_string(wav_layout::kFormatSize));
    }
    const std::size_t wanted = std::min<std::size_t>(size, chunks.format.size());
    Result<std::size_t> got = input.ReadAt(body, std::span(chunks.format).first(wanted));
    if (!got) return std::move(got).error();
    if (*got < wanted) {
      return Error("the fmt chunk runs past the end of the file (" + std::to_string(size) +
                   " bytes, " + std::to_string(*got) + " left)");
    }
    chunks.format_size = size;
  } else if (TagIs(header, "smpl") && size >= wav_layout::kSamplerSize && !chunks.loop) {
    std::array<std::uint8_t, wav_layout::kSamplerSize + wav_layout::kLoopSize> sampler{};
    const std::size_t wanted = std::min<std::size_t>(size, sampler.size());
    Result<std::size_t> got = input.ReadAt(body, std::span(sampler).first(wanted));
    if (!got) return std::move(got).error();
    if (*got < wanted) {
      return Error("the smpl chunk runs past the end of the file (" + std::to_string(size) +
                   " bytes, " + std::to_string(*got) + " left)");
    }
    const std::uint8_t* first_loop = sampler.data() + wav_layout::kSamplerSize;
    const std::uint64_t loops = Little(sampler.data() + wav_layout::kLoopCountOffset, 4);
    if (loops > 0 && size < wav_layout::kSamplerSize + wav_layout::kLoopSize) {
      return Error("the smpl chunk counts " + std::to_string(loops) +
                   (loops == 1 ? " loop" : " loops") + " and ends inside the first's record (" +
                   std::to_string(size) + " bytes of " +
                   std::to_string(wav_layout::kSamplerSize + wav_layout::kLoopSize) + ")");
    }
    if (loops > 0) {
      chunks.loop = SoundInfo::Loop{Little(first_loop + wav_layout::kLoopFirstOffset, 4),
                                    Little(first_loop + wav_layout::kLoopLastOffset, 4)};
      chunks.loop_type =
          static_cast<std::uint32_t>(Little(first_loop + wav_layout::kLoopTypeOffset, 4));
    }
  }
  return {};
}

// How many of the `most` bytes from `offset` the input holds, read to see.
Result<std::uint64_t> BytesThere(Input& input, std::uint64_t offset, std::uint64_t most) {
  std::array<std::uint8_t, 4096> scratch;
  std::uint64_t there = 0;
  while (there < most) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), most - there));
    Result<std::size_t> got = input.ReadAt(offset + there, std::span(scratch).first(want));
    if (!got) return std::move(got).error();
    there += *got;
    if (*got < want) break;
  }
  return there;
}

// Walks the chunks from `at` to `end` (the RIFF chunk's end, or nothing: the input's). At the
// first data chunk, `on_data` decides where its data ends and whether the walk goes on after
// it (false: it stops there).
template <typename OnData>
Status WalkChunks(Input& input, std::uint64_t at, std::optional<std::uint64_t> end, Chunks& chunks,
                  const OnData& on_data) {
  const std::optional<std::uint64_t> input_size = input.size();
  const std::optional<std::uint64_t> limit = end ? end : input_size;
  for (;;) {
    if (limit && at + 8 > *limit) return {};
    std::array<std::uint8_t, 8> header{};
    Result<std::size_t> got = input.ReadAt(at, header);
    if (!got) return std::move(got).error();
    if (*got < header.size()) return {};
    const std::uint32_t size = Little(header.data() + 4, 4);
    if (TagIs(header.data(), "data") && !chunks.has_data) {
      chunks.has_data = true;
      chunks.data_offset = at + 8;
      Result<bool> go_on = on_data(size, end);
      if (!go_on) return std::move(go_on).error();
      if (!*go_on) return {};
      at = chunks.data_offset + *chunks.data_size + (*chunks.data_size % 2);
      continue;
    }
    if (limit && size > *limit - at - 8) {
      // A stream's RIFF size may run past its end too, which only reading it shows.
      std::uint64_t left = *limit - at - 8;
      if (input.once()) {
        Result<std::uint64_t> there = BytesThere(input, at + 8, left);
        if (!there) return std::move(there).error();
        left = *there;
      }
      return Error("the " + TagName(header.data()) + " chunk runs past the end of the file (" +
                   std::to_string(size) + " bytes, " + std::to_string(left) + " left)");
    }
    if (Status read = ReadChunkBody(input, header.data(), at, size, chunks); !read) return read;
    // A chunk of odd size is followed by a byte of padding.
    const std::uint64_t next = at + 8 + size + (size % 2);
    if (input.once() && next > input.position()) {
      // A stream that ends within a chunk: only a read at its end shows it.
      std::array<std::uint8_t, 1> probe{};
      Result<std::size_t> last = input.ReadAt(next - 1, probe);
      if (!last) return std::move(last).error();
      if (*last == 0 && input.position() < at + 8 + size) {
        return Error("the " + TagName(header.data()) + " chunk runs past the end of the file (" +
                     std::to_string(size) + " bytes, " + std::to_string(input.position() - at - 8) +
                     " left)");
      }
    }
    at = next;
  }
}

// The sound's format as the fmt chunk gives it, checked, and the bytes of its sample frames.
Result<std::uint16_t> ReadFormat(const Chunks& chunks, WavFormat& sound) {
  if (!chunks.format_size) return Error("the WAV file has no fmt chunk");
  const std::uint32_t format_size = *chunks.format_size;
  const std::uint8_t* format = chunks.format.data();
  if (!chunks.has_data) return Error("the WAV file has no data chunk");
  std::uint16_t tag = static_cast<std::uint16_t>(Little(format, 2));
  if (tag == kExtensible) {
    if (format_size < wav_layout::kExtensibleSize) {
      return Error("the fmt chunk of an extensible WAV file is " + std::to_string(format_size) +
                   " bytes, fewer than " + std::to_string(wav_layout::kExtensibleSize));
    }
    const std::uint8_t* sub_format = format + wav_layout::kSubFormatOffset;
    tag = static_cast<std::uint16_t>(Little(sub_format, 2));
    const bool known = Little(sub_format + 2, 2) == 0 &&
                       std::memcmp(sub_format + 4, wav_layout::kSubFormatTail.data(),
                                   wav_layout::kSubFormatTail.size()) == 0 &&
                       (tag == kPcm || tag == kFloat);
    if (!known) {
      return Error("the extensible WAV file's sub-format is " + GuidText(sub_format) +
                   ", not PCM or IEEE float");
    }
  }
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
  if (block != sample_bytes * sound.channels) {
    return Error("the WAV file's frames are " + std::to_string(block) + " bytes, not " +
                 std::to_string(sample_bytes * sound.channels) + " for " +
                 std::to_string(sound.channels) + " channels of " + std::to_string(sound.bits) +
                 " bits");
  }
  return block;
}

}  // namespace

struct WavReader::State {
  std::unique_ptr<Input> input;
  WavFormat format;
  Ending ending;
  std::size_t frame_bytes = 0;
  std::uint64_t data_offset = 0;
  std::optional<std::uint64_t> data_size;           // where the data ends before the input
  std::optional<std::uint32_t> declared_data_size;  // where the input ends first
  std::uint64_t data_read = 0;
  bool data_ended = false;
  // A stream's data read ahead to find the chunks after it.
  std::vector<std::uint8_t> held;
  // Where a stream's chunks go on after data too long to hold, and where they end.
  std::optional<std::uint64_t> after_data;
  std::optional<std::uint64_t> chunks_end;
  std::uint32_t format_size = 0;
  std::vector<std::uint8_t> scratch;
};

WavReader::WavReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
WavReader::WavReader(WavReader&&) noexcept = default;
WavReader& WavReader::operator=(WavReader&&) noexcept = default;
WavReader::~WavReader() = default;

const WavFormat& WavReader::format() const { return state_->format; }
const WavReader::Ending& WavReader::ending() const { return state_->ending; }

Result<WavReader> WavReader::Open(ByteView file) {
  auto state = std::make_unique<State>();
  state->input = std::make_unique<MemoryInput>(file);
  return Prepare(std::move(state));
}

Result<WavReader> WavReader::Open(ByteSource& source) {
  auto state = std::make_unique<State>();
  state->input = std::make_unique<SourceInput>(source);
  return Prepare(std::move(state));
}

Status CheckForwardLoop(const WavFormat& format) {
  if (!format.loop || format.loop_type == 0) return {};
  const std::string plays = format.loop_type == 1   ? "forward and back"
                            : format.loop_type == 2 ? "backward"
                                                    : "in a way of its own";
  return Error("the smpl chunk's loop plays " + plays + " (type " +
               std::to_string(format.loop_type) + "), which a VAG file cannot");
}

Result<WavReader> WavReader::Open(ByteStream& stream) {
  auto state = std::make_unique<State>();
  state->input = std::make_unique<StreamInput>(stream);
  return Prepare(std::move(state));
}

Result<WavReader> WavReader::Prepare(std::unique_ptr<State> state) try {
  Input& input = *state->input;
  std::array<std::uint8_t, 12> riff{};
  Result<std::size_t> got = input.ReadAt(0, riff);
  if (!got) return std::move(got).error();
  if (*got < riff.size() || !TagIs(riff.data(), "RIFF") || !TagIs(riff.data() + 8, "WAVE")) {
    return Error("not a WAV file: it does not begin with RIFF and WAVE");
  }
  // The chunks end where the RIFF chunk says, unless it says what a streaming writer leaves or
  // the input ends first: then with the input.
  const std::uint32_t riff_size = Little(riff.data() + 4, 4);
  const std::optional<std::uint64_t> input_size = input.size();
  std::optional<std::uint64_t> declared_end;
  if (riff_size != 0 && !IsUnknownSize(riff_size)) declared_end = 8ull + riff_size;
  std::optional<std::uint64_t> end = declared_end;
  if (end && input_size && *end > *input_size) end.reset();
  state->chunks_end = end;

  Chunks chunks;
  const auto on_data = [&](std::uint32_t size,
                           std::optional<std::uint64_t> chunks_end) -> Result<bool> {
    const std::uint64_t body = chunks.data_offset;
    // The format is checked before the chunks after the data, as a stream must.
    std::uint16_t block = 1;
    if (chunks.format_size) {
      Result<std::uint16_t> checked = ReadFormat(chunks, state->format);
      if (!checked) return std::move(checked).error();
      block = *checked;
    }
    // A data size of 0 is a writer's who could not know it, unless the RIFF size puts chunks
    // after the data: the size it says, which a stream cannot yet hold against its length.
    const bool unknown =
        IsUnknownSize(size, block) || (size == 0 && !(declared_end && *declared_end > body));
    if (unknown) return false;  // to the end of the input, after which nothing comes
    if (input_size && size > *input_size - body) {
      chunks.declared_data_size = size;
      return false;
    }
    chunks.data_size = size;
    if (!input.once()) return true;
    // A stream: the chunks after the data are walked now only where the data is held
    // meanwhile and they may hold what the sound needs; else once the data has been read, so
    // that they are checked as a file's are.
    const std::uint64_t after = body + size + size % 2;
    if (chunks_end && after + 8 > *chunks_end) return false;
    if (chunks.format_size && chunks.loop) {
      state->after_data = after;
      return false;
    }
    if (size <= kStreamLookahead || !chunks.format_size) {
      // Grown as the bytes come, so that a size the stream does not hold costs no memory; where
      // the fmt chunk is still to come, as far as the lookahead, which shows where the stream
      // ends within it as a file's size would.
      const std::size_t wanted = std::min<std::size_t>(size, kStreamLookahead);
      std::vector<std::uint8_t>& held = state->held;
      while (held.size() < wanted) {
        const std::size_t before = held.size();
        const std::size_t part = std::min<std::size_t>(wanted - before, std::size_t{1} << 20);
        held.resize(before + part);
        Result<std::size_t> read = input.ReadAt(body + before, std::span(held).subspan(before));
        if (!read) return std::move(read).error();
        held.resize(before + *read);
        if (*read < part) {
          chunks.declared_data_size = size;
          chunks.data_size = held.size();
          return false;
        }
      }
      if (size <= kStreamLookahead) return true;
      return Error("the fmt chunk comes after " + std::to_string(size) +
                   " bytes of data, which a stream cannot be read back for");
    }
    state->after_data = after;
    return false;
  };
  if (Status walked = WalkChunks(input, 12, end, chunks, on_data); !walked) {
    return std::move(walked).error();
  }

  Result<std::uint16_t> checked = ReadFormat(chunks, state->format);
  if (!checked) return std::move(checked).error();
  const std::uint16_t block = *checked;
  const std::uint32_t format_size = *chunks.format_size;
  WavFormat& sound = state->format;
  state->frame_bytes = block;
  state->format_size = format_size;
  state->data_offset = chunks.data_offset;
  state->data_size = chunks.data_size;
  if (!state->data_size && input_size) state->data_size = *input_size - chunks.data_offset;
  if (state->data_size) sound.frame_count = *state->data_size / block;
  state->declared_data_size = chunks.declared_data_size;
  sound.loop = chunks.loop;
  sound.loop_type = chunks.loop_type;
  // Editors write a loop's end as its last sample frame, or as the one after it.
  if (sound.loop && sound.frame_count && sound.loop->last == *sound.frame_count &&
      sound.loop->first < sound.loop->last) {
    --sound.loop->last;
  }
  return WavReader(std::move(state));
} catch (const std::bad_alloc&) {
  return OutOfMemoryError();
}

Result<std::size_t> WavReader::Read(std::span<std::int16_t> out) try {
  State& state = *state_;
  const WavFormat& format = state.format;
  if (state.data_ended) return std::size_t{0};
  std::size_t frames = out.size() / format.channels;
  if (state.data_size) {
    frames = static_cast<std::size_t>(
        std::min<std::uint64_t>(frames, (*state.data_size - state.data_read) / state.frame_bytes));
  }
  const std::size_t wanted = frames * state.frame_bytes;
  state.scratch.resize(wanted);
  std::size_t got = 0;
  if (state.data_read < state.held.size()) {
    got = static_cast<std::size_t>(
        std::min<std::uint64_t>(wanted, state.held.size() - state.data_read));
    std::memcpy(state.scratch.data(), state.held.data() + state.data_read, got);
  }
  if (got < wanted) {
    Result<std::size_t> read = state.input->ReadAt(state.data_offset + state.data_read + got,
                                                   std::span(state.scratch).subspan(got));
    if (!read) return std::move(read).error();
    got += *read;
  }
  state.data_read += got;
  const std::size_t whole = got / state.frame_bytes;
  const std::size_t sample_bytes = format.bits / 8u;
  for (std::size_t i = 0; i < whole * format.channels; ++i) {
    out[i] = SampleAt(state.scratch.data() + i * sample_bytes, format.bits, format.floating);
  }
  state.ending.frame_count += whole;
  if (whole == 0 || got < wanted) {
    state.data_ended = true;
    // A stream's data of a size it declared, which ends first, is cut short as a file's is.
    if (!state.declared_data_size && state.data_size && got < wanted) {
      state.declared_data_size = static_cast<std::uint32_t>(*state.data_size);
    }
    if (state.declared_data_size) {
      state.ending.cut_short = SoundInfo::Shortfall{state.data_read, *state.declared_data_size};
    }
    if (state.after_data) {
      // The chunks the walk has seen stay seen: only a loop not found before is new.
      Chunks after;
      after.has_data = true;
      after.format_size = state.format_size;
      after.loop = state.format.loop;
      const auto stop = [](std::uint32_t, std::optional<std::uint64_t>) -> Result<bool> {
        return false;
      };
      if (Status walked =
              WalkChunks(*state.input, *state.after_data, state.chunks_end, after, stop);
          !walked) {
        return std::move(walked).error();
      }
      if (!state.format.loop) state.ending.late_loop = after.loop;
    }
    state.held = {};
  }
  return whole;
} catch (const std::bad_alloc&) {
  return OutOfMemoryError();
}

Result<WavSound> ReadWAV(ByteView file) try {
  Result<WavReader> reader = WavReader::Open(file);
  if (!reader) return std::move(reader).error();
  WavSound sound;
  static_cast<WavFormat&>(sound) = reader->format();
  sound.samples.resize(static_cast<std::size_t>(*sound.frame_count) * sound.channels);
  std::size_t at = 0;
  for (;;) {
    Result<std::size_t> read = reader->Read(std::span(sound.samples).subspan(at));
    if (!read) return std::move(read).error();
    if (*read == 0) break;
    at += *read * sound.channels;
  }
  sound.samples.resize(at);
  sound.cut_short = reader->ending().cut_short;
  return sound;
} catch (const std::bad_alloc&) {
  return OutOfMemoryError();
}

}  // namespace tonecrate
