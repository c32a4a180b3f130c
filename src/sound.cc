#include "tonecrate/sound.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "adpcm.h"
#include "allocation.h"
#include "parallel.h"
#include "vag_format.h"

namespace tonecrate {
namespace {

using adpcm::kFrameSize;
using adpcm::kSamplesPerFrame;

// The file the decoder reads: memory it views, or a source read where its bytes are wanted.
class FileBytes {
 public:
  explicit FileBytes(ByteView whole) : whole_(whole), size_(whole.size()) {}
  explicit FileBytes(ByteSource& source) : source_(&source), size_(source.size()) {}

  std::uint64_t size() const { return size_; }
  // The whole file, where it is in memory; null where it is read from a source.
  const std::uint8_t* memory() const { return source_ == nullptr ? whole_.data() : nullptr; }
  // The bytes from `offset` into `out`, all within size().
  Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (source_ != nullptr) return source_->ReadAt(offset, out);
    std::memcpy(out.data(), whole_.data() + offset, out.size());
    return {};
  }

 private:
  ByteView whole_;
  ByteSource* source_ = nullptr;
  std::uint64_t size_ = 0;
};

// Where one channel's bytes lie in the file: all of them (mono), or every other block of a
// stereo file. A block holds a whole number of frames, and the header is three frames long, so
// no frame straddles two blocks.
struct ChannelLayout {
  std::uint64_t file_size = 0;
  std::size_t side = 0;    // 0: the left channel, or the only one
  std::size_t stride = 1;  // 2 for a stereo file: its channels alternate
  std::size_t block = 0;   // the block size of a stereo file; 0 for mono

  // The channel's own bytes: its header and its data.
  std::uint64_t size() const {
    if (block == 0) return file_size;
    std::uint64_t bytes = 0;
    for (std::uint64_t at = side * block; at < file_size; at += stride * block) {
      bytes += std::min<std::uint64_t>(block, file_size - at);
    }
    return bytes;
  }
  // Where the byte at `offset` of the channel's own bytes lies in the file.
  std::uint64_t InFile(std::uint64_t offset) const {
    if (block == 0) return offset;
    return (offset / block * stride + side) * block + offset % block;
  }
  // How many of the channel's bytes from `offset` lie side by side in the file.
  std::uint64_t RunAt(std::uint64_t offset) const {
    return block == 0 ? size() - offset : std::min(block - offset % block, size() - offset);
  }
};

// The channel's bytes read from a source a few blocks at a time; never a copy where the file is
// in memory.
class ChannelBytes {
 public:
  ChannelBytes(const FileBytes& file, const ChannelLayout& layout)
      : file_(&file), layout_(layout) {}

  // The frame at `offset` of the channel's own bytes, or null when reading it failed (error()
  // tells why).
  const std::uint8_t* FrameAt(std::uint64_t offset) {
    if (const std::uint8_t* memory = file_->memory()) return memory + layout_.InFile(offset);
    if (offset >= begin_ && offset + kFrameSize <= begin_ + buffer_.size()) {
      return buffer_.data() + (offset - begin_);
    }
    return Refill(offset);
  }
  const std::optional<Error>& error() const { return error_; }

 private:
  // The channel's bytes read from a source at a time, a few stereo blocks' worth.
  static constexpr std::uint64_t kChunk = 32 * kStereoBlockSize;

  // Apart from FrameAt, which is called for every frame and so stays small enough to be
  // inlined where it is called.
  [[gnu::noinline]] const std::uint8_t* Refill(std::uint64_t offset) {
    return Fill(offset) ? buffer_.data() : nullptr;
  }

  bool Fill(std::uint64_t offset) {
    const std::uint64_t wanted = std::min(kChunk, layout_.size() - offset);
    buffer_.resize(static_cast<std::size_t>(wanted));
    begin_ = offset;
    for (std::uint64_t done = 0; done < wanted;) {
      const std::uint64_t run = std::min(layout_.RunAt(offset + done), wanted - done);
      const std::span<std::uint8_t> into =
          std::span(buffer_).subspan(static_cast<std::size_t>(done), static_cast<std::size_t>(run));
      if (Status read = file_->ReadAt(layout_.InFile(offset + done), into); !read) {
        error_ = std::move(read).error();
        buffer_.clear();
        return false;
      }
      done += run;
    }
    return true;
  }

  const FileBytes* file_;
  ChannelLayout layout_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t begin_ = 0;  // the channel offset of buffer_'s first byte
  std::optional<Error> error_;
};

// The two samples before the next, unclamped: all a frame's samples depend on besides its own
// bytes.
struct History {
  std::int64_t previous = 0;
  std::int64_t older = 0;
  bool operator==(const History&) const = default;
};

// Where a channel's reading stands: the next of its frames, the samples made so far, and the
// decoder's history.
struct ChannelState {
  explicit ChannelState(const ChannelBytes& from) : bytes(from) {}
  ChannelBytes bytes;
  std::uint64_t frames = 0;      // its ADPCM frames in the file, within the declared data
  std::uint64_t next_frame = 0;  // the next of them
  std::uint64_t samples = 0;     // samples made so far
  bool ended = false;
  History history;
};

// What the pass over a channel's flags found besides its length.
struct ChannelNotes {
  std::optional<SoundInfo::Loop> loop;
  std::uint64_t skipped_frames = 0;
};

// The frames of `frames`, `count` of them (each one with a predictor that makes samples), into
// every kStride-th place from `out`; the history moves on. With `after_each`, the history after
// each frame is kept there.
template <std::size_t kStride>
void DecodeFrames(const std::uint8_t* frames, std::size_t count, History& history,
                  std::int16_t* out, History* after_each) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* frame = frames + i * kFrameSize;
    const unsigned shift = frame[0] & 0xFu;
    std::int16_t* into = out + i * kSamplesPerFrame * kStride;
    std::int64_t& previous = history.previous;
    std::int64_t& older = history.older;
    switch (frame[0] >> 4) {
      case 0:
        adpcm::DecodeFrame<0, kStride>(frame + 2, shift, previous, older, into);
        break;
      case 1:
        adpcm::DecodeFrame<1, kStride>(frame + 2, shift, previous, older, into);
        break;
      case 2:
        adpcm::DecodeFrame<2, kStride>(frame + 2, shift, previous, older, into);
        break;
      case 3:
        adpcm::DecodeFrame<3, kStride>(frame + 2, shift, previous, older, into);
        break;
      default:
        adpcm::DecodeFrame<4, kStride>(frame + 2, shift, previous, older, into);
        break;
    }
    if (after_each != nullptr) after_each[i] = history;
  }
}

// The fewest frames a thread decodes on its own: the filters forget a history within about a
// hundred frames on every sound measured, and a segment's start is decoded twice until they do.
constexpr std::size_t kMinSegmentFrames = 1024;

// The frames of `frames` decoded on up to `threads` threads, to the samples one thread makes.
// The frames are cut into segments, the first decoded from the history, every other at once
// from a silent one; then each segment's start is decoded again from the true history (its
// predecessor's end) until the two histories meet. From there on the two decodings are one,
// for a frame's samples depend only on its bytes and the history before it. A segment whose
// histories never meet (a filter can hold a small value for ever) is decoded again whole, as
// one thread would.
// The calling thread runs `meanwhile` while the others decode, or before it decodes alone.
template <std::size_t kStride>
void DecodeInSegments(std::span<const std::uint8_t> frames, History& history, std::int16_t* out,
                      WorkerPool* pool, std::vector<History>& after,
                      const std::function<void()>& meanwhile) {
  const std::size_t count = frames.size() / kFrameSize;
  const std::size_t segments =
      std::clamp<std::size_t>(count / kMinSegmentFrames, 1, pool != nullptr ? pool->threads() : 1);
  if (segments == 1) {
    meanwhile();
    return DecodeFrames<kStride>(frames.data(), count, history, out, nullptr);
  }
  // Kept from block to block: memory given back and taken again costs more than the decoding.
  after.resize(count);
  const auto first_of = [&](std::size_t segment) { return count * segment / segments; };
  const History start = history;
  pool->ForEach(
      segments,
      [&](std::size_t segment) {
        const std::size_t first = first_of(segment);
        History guess = segment == 0 ? start : History{};
        DecodeFrames<kStride>(frames.data() + first * kFrameSize, first_of(segment + 1) - first,
                              guess, out + first * kSamplesPerFrame * kStride,
                              after.data() + first);
      },
      meanwhile);
  for (std::size_t segment = 1; segment < segments; ++segment) {
    History truth = after[first_of(segment) - 1];
    for (std::size_t i = first_of(segment); i < first_of(segment + 1); ++i) {
      DecodeFrames<kStride>(frames.data() + i * kFrameSize, 1, truth,
                            out + i * kSamplesPerFrame * kStride, nullptr);
      if (truth == after[i]) break;
      after[i] = truth;
    }
  }
  history = after[count - 1];
}

// Walks the channel's frames until `wanted` more samples are made or the channel ends, and
// returns how many were. With `gathered` (room for the frames of `wanted` samples) the frames
// that make samples are copied there one after the other, to be decoded; with `notes` the loop
// and the skipped frames are noted. Both passes stop where the other does: this is the one
// place that knows where a channel's sound ends.
std::uint64_t Advance(ChannelState& state, std::uint64_t wanted, std::uint8_t* gathered,
                      ChannelNotes* notes, std::optional<std::uint64_t>* loop_start) {
  std::uint64_t made = 0;
  while (made < wanted && !state.ended && state.next_frame < state.frames) {
    const std::uint8_t* frame = state.bytes.FrameAt(kHeaderSize + state.next_frame * kFrameSize);
    if (frame == nullptr) {
      state.ended = true;
      break;
    }
    ++state.next_frame;
    const unsigned predictor = frame[0] >> 4;
    const std::uint8_t flags = frame[1];
    if ((flags & adpcm::kEndMarker) == adpcm::kEndMarker) {
      state.ended = true;
      break;
    }
    if (notes != nullptr && (flags & adpcm::kStartsLoop) != 0 && !*loop_start) {
      *loop_start = state.samples;
    }
    if (predictor < adpcm::kCoefficients.size()) {
      if (gathered != nullptr) {
        std::memcpy(gathered + made / kSamplesPerFrame * kFrameSize, frame, kFrameSize);
      }
      made += kSamplesPerFrame;
      state.samples += kSamplesPerFrame;
    } else if (notes != nullptr) {
      ++notes->skipped_frames;
    }
    if ((flags & adpcm::kEndsSound) != 0) {
      state.ended = true;
      // A loop that holds no sample (its frames were skipped) is none.
      const std::uint64_t first = loop_start != nullptr ? loop_start->value_or(0) : 0;
      if (notes != nullptr && (flags & adpcm::kRepeats) != 0 && first < state.samples) {
        notes->loop = SoundInfo::Loop{first, state.samples - 1};
      }
    }
  }
  if (state.next_frame >= state.frames) state.ended = true;
  return made;
}

}  // namespace

struct VAGDecoder::State {
  explicit State(FileBytes bytes) : file(bytes) {}
  FileBytes file;
  SoundInfo info;
  std::vector<ChannelState> channels;
  std::uint64_t frames_read = 0;
  // The threads a block may be decoded on, the caller's among them, and the pool of the others,
  // started when a block first has parts for two of them.
  unsigned threads = 1;
  std::unique_ptr<WorkerPool> pool;
  // Each channel's frames gathered for decoding, which the calling thread gathers while the
  // others decode what it gathered before: for the next channel, or for the next block as if it
  // will be as long as this one (where it is not, the channel goes back to where it stood).
  struct Gathered {
    std::vector<std::uint8_t> bytes;
    std::uint64_t made = 0;    // the samples they make
    std::uint64_t wanted = 0;  // the samples they were gathered for
    bool ready = false;
    std::optional<ChannelState> before;  // where a gathering ahead started
  };
  std::vector<Gathered> gathered;
  std::vector<Gathered> decoding;
  std::vector<History> after;  // the history after each frame of the block being decoded
};

// The file's layout and facts, its channels ready to be read from their first frame.
Result<VAGDecoder> VAGDecoder::Prepare(std::unique_ptr<State> state) {
  const FileBytes& file = state->file;
  if (file.size() < kHeaderSize) {
    return Error("the file is shorter than the 48 bytes of a VAG header (" +
                 std::to_string(file.size()) + " bytes)");
  }
  std::array<std::uint8_t, kHeaderSize> first_bytes;
  if (Status read = file.ReadAt(0, first_bytes); !read) return std::move(read).error();
  const std::optional<VAGHeader> header = ReadVAGHeader(first_bytes.data());
  if (!header) return Error("not a VAG file: it starts with neither VAGp nor pGAV");
  if (header->sample_rate == 0) return Error("the header gives a sample rate of 0");

  SoundInfo& info = state->info;
  info.sample_rate = header->sample_rate;
  std::optional<VAGHeader> second;
  if (file.size() >= kStereoBlockSize + kHeaderSize) {
    std::array<std::uint8_t, kHeaderSize> second_bytes;
    if (Status read = file.ReadAt(kStereoBlockSize, second_bytes); !read) {
      return std::move(read).error();
    }
    second = ReadVAGHeader(second_bytes.data());
  }
  const bool stereo = second && IsSecondChannel(*header, *second);
  info.channels = stereo ? 2 : 1;
  const std::vector<VAGHeader> headers =
      stereo ? std::vector<VAGHeader>{*header, *second} : std::vector<VAGHeader>{*header};
  std::uint64_t present = 0;
  std::uint64_t declared = 0;
  bool cut_short = false;
  for (std::size_t side = 0; side < headers.size(); ++side) {
    const ChannelLayout layout =
        stereo ? ChannelLayout{file.size(), side, 2, kStereoBlockSize} : ChannelLayout{file.size()};
    ChannelState channel{ChannelBytes(file, layout)};
    const std::uint64_t available = layout.size() - kHeaderSize;
    const std::uint64_t data = std::min<std::uint64_t>(available, headers[side].data_size);
    channel.frames = data / kFrameSize;
    cut_short = cut_short || headers[side].data_size > available;
    present += data;
    declared += headers[side].data_size;
    // One pass over the flags: the channel's length, its loop, its skipped frames.
    ChannelState walk = channel;
    ChannelNotes notes;
    std::optional<std::uint64_t> loop_start;
    const std::uint64_t samples = Advance(walk, UINT64_MAX, nullptr, &notes, &loop_start);
    if (walk.bytes.error()) return *walk.bytes.error();
    info.frame_count = std::max(info.frame_count, samples);
    if (!info.loop) info.loop = notes.loop;
    info.skipped_frames += notes.skipped_frames;
    state->channels.push_back(std::move(channel));
  }
  if (cut_short) info.cut_short = SoundInfo::Shortfall{present, declared};
  return VAGDecoder(std::move(state));
}

static_assert(kVAGHeadSize == kStereoBlockSize + kHeaderSize, "a stereo file's second header");

std::uint64_t VAGReadExtent(ByteView head, std::uint64_t file_size) {
  const std::optional<VAGHeader> first =
      head.size() >= kHeaderSize ? ReadVAGHeader(head.data()) : std::nullopt;
  if (!first) return std::min<std::uint64_t>(file_size, kHeaderSize);
  const std::optional<VAGHeader> second =
      head.size() >= kVAGHeadSize ? ReadVAGHeader(head.data() + kStereoBlockSize) : std::nullopt;
  if (!second || !IsSecondChannel(*first, *second)) {
    // The head too, so that a file cut there is told mono as the whole file is.
    return std::min<std::uint64_t>(
        file_size,
        std::max<std::uint64_t>(kVAGHeadSize, kHeaderSize + std::uint64_t{first->data_size}));
  }
  // Each channel a header and its data, in blocks that alternate.
  const std::uint64_t channel =
      kHeaderSize + std::max<std::uint64_t>(first->data_size, second->data_size);
  const std::uint64_t blocks = (channel + kStereoBlockSize - 1) / kStereoBlockSize;
  return std::min<std::uint64_t>(file_size, 2 * blocks * kStereoBlockSize);
}

Result<SoundInfo> InspectVAG(ByteView file) {
  Result<VAGDecoder> decoder = VAGDecoder::Open(file);
  if (!decoder) return std::move(decoder).error();
  return decoder->info();
}

Result<VAGDecoder> VAGDecoder::Open(ByteView file) {
  return CatchAllocationFailure([&] { return Prepare(std::make_unique<State>(FileBytes(file))); });
}

Result<VAGDecoder> VAGDecoder::Open(ByteSource& source) {
  return CatchAllocationFailure(
      [&] { return Prepare(std::make_unique<State>(FileBytes(source))); });
}

VAGDecoder::VAGDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
VAGDecoder::VAGDecoder(VAGDecoder&&) noexcept = default;
VAGDecoder& VAGDecoder::operator=(VAGDecoder&&) noexcept = default;
VAGDecoder::~VAGDecoder() = default;

const SoundInfo& VAGDecoder::info() const { return state_->info; }

void VAGDecoder::UseThreads(unsigned threads) {
  state_->pool.reset();
  state_->threads = std::max(threads, 1u);
}

std::uint64_t VAGDecoder::frames_left() const {
  return state_->info.frame_count - state_->frames_read;
}

Result<std::size_t> VAGDecoder::Read(std::span<std::int16_t> out) {
  const std::size_t channels = state_->info.channels;
  const std::uint64_t room = out.size() / channels / kSamplesPerFrame * kSamplesPerFrame;
  const auto frames = static_cast<std::size_t>(std::min(room, frames_left()));
  if (frames == 0) return std::size_t{0};
  return CatchAllocationFailure([&]() -> Result<std::size_t> {
    State& state = *state_;
    state.gathered.resize(channels);
    state.decoding.resize(channels);
    // The channel's frames for `wanted` samples into `into`; `ahead` keeps where it stood.
    const auto gather = [&](std::size_t side, std::uint64_t wanted, bool ahead) {
      State::Gathered& into = state.gathered[side];
      ChannelState& channel = state.channels[side];
      into.before.reset();
      if (ahead) into.before = channel;
      into.bytes.resize(std::max(into.bytes.size(),
                                 static_cast<std::size_t>(wanted / kSamplesPerFrame * kFrameSize)));
      into.made = Advance(channel, wanted, into.bytes.data(), nullptr, nullptr);
      into.wanted = wanted;
      into.ready = true;
    };
    const std::uint64_t next_frames =
        std::min<std::uint64_t>(room, state.info.frame_count - state.frames_read - frames);
    for (std::size_t side = 0; side < channels; ++side) {
      ChannelState& channel = state.channels[side];
      State::Gathered& ready = state.gathered[side];
      if (ready.ready && ready.wanted != frames) {
        // Gathered ahead for a block of another length: back to where the channel stood.
        if (ready.before) {
          // Its bytes where they stood; its history is the decoding's since.
          const History history = channel.history;
          channel = *ready.before;
          channel.history = history;
        }
        ready.ready = false;
      }
      if (!ready.ready) gather(side, frames, false);
      std::swap(state.decoding[side], ready);
      ready.ready = false;
      const State::Gathered& taken = state.decoding[side];
      if (channel.bytes.error()) return *channel.bytes.error();
      const std::span<const std::uint8_t> frames_of =
          std::span(taken.bytes)
              .first(static_cast<std::size_t>(taken.made / kSamplesPerFrame * kFrameSize));
      if (!state.pool && state.threads > 1 &&
          frames_of.size() >= 2 * kMinSegmentFrames * kFrameSize) {
        state.pool = std::make_unique<WorkerPool>(state.threads);
      }
      // While the others decode: the next channel's frames, or those of the next block.
      const std::function<void()> meanwhile = [&] {
        if (!state.pool) return;
        if (side + 1 < channels) {
          gather(side + 1, frames, false);
        } else if (next_frames > 0) {
          gather(0, next_frames, true);
        }
      };
      std::int16_t* into = out.data() + side;
      if (channels == 2) {
        DecodeInSegments<2>(frames_of, channel.history, into, state.pool.get(), state.after,
                            meanwhile);
      } else {
        DecodeInSegments<1>(frames_of, channel.history, into, state.pool.get(), state.after,
                            meanwhile);
      }
      // A channel that ended first goes on in silence.
      for (std::uint64_t i = taken.made; i < frames; ++i) into[i * channels] = 0;
    }
    state.frames_read += frames;
    return frames;
  });
}

Result<Sound> DecodeVAG(ByteView file) {
  return CatchAllocationFailure([&]() -> Result<Sound> {
    Result<VAGDecoder> decoder = VAGDecoder::Open(file);
    if (!decoder) return std::move(decoder).error();
    Sound sound;
    static_cast<SoundInfo&>(sound) = decoder->info();
    sound.samples.resize(static_cast<std::size_t>(sound.frame_count * sound.channels));
    // Memory, read from memory, cannot fail.
    (void)decoder->Read(sound.samples);
    return sound;
  });
}

}  // namespace tonecrate
