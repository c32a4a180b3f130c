#include "tonecrate/encode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <type_traits>

#include "adpcm.h"
#include "vag_format.h"

namespace tonecrate {
namespace {

using adpcm::kFrameSize;
using adpcm::kSamplesPerFrame;

constexpr unsigned kShifts = 13;  // 0 to 12: a nibble stands for 2^(12 - shift)
constexpr unsigned kPredictors = 5;
constexpr unsigned kPairs = kPredictors * kShifts;
// How many choices the nibble search keeps through a frame.
constexpr unsigned kNibbleStates = 3;

constexpr std::int64_t kNoError = std::numeric_limits<std::int64_t>::max();

// The two samples before the next, as the decoder keeps them. The encoder never lets a sample
// decode beyond 16 bits, so they are the samples the decoder gives.
struct History {
  std::int32_t previous = 0;
  std::int32_t older = 0;
  bool operator==(const History&) const = default;
};

// One frame as it is written, and what it decodes to.
struct Frame {
  std::uint8_t predictor = 0;
  std::uint8_t shift = 0;
  std::array<std::int8_t, kSamplesPerFrame> nibbles{};
  std::array<std::int16_t, kSamplesPerFrame> decoded{};
  History after;
  std::int64_t error = kNoError;
};

std::int32_t Predict(History history, unsigned predictor) {
  const std::array<std::int64_t, 2>& pair = adpcm::kCoefficients[predictor];
  return static_cast<std::int32_t>(adpcm::Predict(history.previous, history.older, pair));
}

// The prediction with the predictor's pair as constants, in 32 bits, which hold it: the
// samples stay within 16 bits.
template <unsigned kPredictor>
std::int32_t PredictWith(std::int32_t previous, std::int32_t older) {
  constexpr auto first = static_cast<std::int32_t>(adpcm::kCoefficients[kPredictor][0]);
  constexpr auto second = static_cast<std::int32_t>(adpcm::kCoefficients[kPredictor][1]);
  return (previous * first + older * second) / 64;
}

// The nibble whose decoding lies nearest `target` after `predicted`, of those that keep the
// sample within 16 bits; none (false) when no nibble does.
inline bool NearestNibble(std::int32_t target, std::int32_t predicted, unsigned bits,
                          std::int32_t& nibble, std::int32_t& decoded) {
  const std::int32_t step = std::int32_t{1} << bits;
  std::int32_t n = std::clamp(((target - predicted) + (step >> 1)) >> bits, -8, 7);
  std::int32_t sample = n * step + predicted;
  if (sample > 32767 || sample < -32768) [[unlikely]] {
    while (sample > 32767 && n > -8) sample -= step, --n;
    while (sample < -32768 && n < 7) sample += step, ++n;
    if (sample > 32767 || sample < -32768) return false;
  }
  nibble = n;
  decoded = sample;
  return true;
}

// The squared error of the frame with each nibble the nearest, for one predictor and shift;
// the work stops as soon as the error reaches `bound` (kNoError is then returned). With
// `frame`, the frame is written there.
template <unsigned kPredictor, bool kRecord>
std::int64_t NearestFrameWith(const std::int16_t* target, unsigned shift, History history,
                              std::int64_t bound, Frame* frame) {
  const unsigned bits = 12 - shift;
  std::int32_t previous = history.previous;
  std::int32_t older = history.older;
  std::int64_t error = 0;
  for (std::size_t i = 0; i < kSamplesPerFrame; ++i) {
    const std::int32_t predicted = PredictWith<kPredictor>(previous, older);
    std::int32_t nibble = 0;
    std::int32_t decoded = 0;
    if (!NearestNibble(target[i], predicted, bits, nibble, decoded)) return kNoError;
    const std::int64_t miss = target[i] - decoded;
    error += miss * miss;
    if (error >= bound) return kNoError;
    if constexpr (kRecord) {
      frame->nibbles[i] = static_cast<std::int8_t>(nibble);
      frame->decoded[i] = static_cast<std::int16_t>(decoded);
    }
    older = previous;
    previous = decoded;
  }
  if constexpr (kRecord) {
    frame->predictor = static_cast<std::uint8_t>(kPredictor);
    frame->shift = static_cast<std::uint8_t>(shift);
    frame->after = {previous, older};
    frame->error = error;
  }
  return error;
}

// `call` with the predictor as a constant (a std::integral_constant), so that each search has
// one instance per predictor, its pair of coefficients constants of its loops.
template <typename Call>
auto WithPredictor(unsigned predictor, const Call& call) {
  static_assert(kPredictors == 5);
  switch (predictor) {
    case 0:
      return call(std::integral_constant<unsigned, 0>{});
    case 1:
      return call(std::integral_constant<unsigned, 1>{});
    case 2:
      return call(std::integral_constant<unsigned, 2>{});
    case 3:
      return call(std::integral_constant<unsigned, 3>{});
    default:
      return call(std::integral_constant<unsigned, 4>{});
  }
}

template <bool kRecord>
std::int64_t NearestFrameOf(const std::int16_t* target, unsigned pair, History history,
                            std::int64_t bound, Frame* frame) {
  return WithPredictor(pair / kShifts, [&](auto predictor) {
    return NearestFrameWith<predictor.value, kRecord>(target, pair % kShifts, history, bound,
                                                      frame);
  });
}

// The error alone, or the frame too.
std::int64_t NearestError(const std::int16_t* target, unsigned pair, History history,
                          std::int64_t bound) {
  return NearestFrameOf<false>(target, pair, history, bound, nullptr);
}
std::int64_t NearestFrame(const std::int16_t* target, unsigned pair, History history,
                          std::int64_t bound, Frame& frame) {
  return NearestFrameOf<true>(target, pair, history, bound, &frame);
}

// The frame of these nibbles after `history`, with what it decodes to (its error unknown).
Frame Replay(unsigned predictor, unsigned shift,
             const std::array<std::int8_t, kSamplesPerFrame>& nibbles, History history) {
  Frame frame;
  frame.predictor = static_cast<std::uint8_t>(predictor);
  frame.shift = static_cast<std::uint8_t>(shift);
  frame.nibbles = nibbles;
  const std::int32_t step = std::int32_t{1} << (12 - shift);
  for (std::size_t i = 0; i < kSamplesPerFrame; ++i) {
    const std::int32_t sample = nibbles[i] * step + Predict(history, predictor);
    frame.decoded[i] = static_cast<std::int16_t>(sample);
    history = {sample, history.previous};
  }
  frame.after = history;
  return frame;
}

// The frame for predictor kPredictor and `shift` whose nibbles, each the nearest or one beside
// it, decode nearest the target: the best kNibbleStates choices are kept from sample to sample,
// and a choice whose error reaches `bound` is dropped. The frame's error is kNoError when none
// is left.
template <unsigned kPredictor>
Frame SearchNibblesWith(const std::int16_t* target, unsigned shift, History history,
                        std::int64_t bound) {
  const unsigned bits = 12 - shift;
  const std::int32_t step = std::int32_t{1} << bits;
  // Written before they are read: left uninitialised, as the search runs for every frame.
  struct State {
    History history;
    std::int64_t error;
    std::uint8_t parent;  // the state at the sample before
    std::int8_t nibble;
  };
  std::array<std::array<State, kNibbleStates>, kSamplesPerFrame + 1> states;
  std::array<unsigned, kSamplesPerFrame + 1> counts;
  states[0][0] = {history, 0, 0, 0};
  counts[0] = 1;
  for (std::size_t i = 0; i < kSamplesPerFrame; ++i) {
    std::array<State, kNibbleStates>& kept = states[i + 1];
    unsigned& count = counts[i + 1];
    count = 0;
    // What a choice must stay below to be kept: the bound, or once every place is taken, the
    // worst kept. The states come in order of error, and a state's nearest nibble misses least
    // of its three, so a choice at or above it ends the search of what comes after it.
    const auto limit = [&] {
      return count == kNibbleStates ? std::min(bound, kept[kNibbleStates - 1].error) : bound;
    };
    for (unsigned k = 0; k < counts[i]; ++k) {
      const State& state = states[i][k];
      if (state.error >= limit()) break;
      const std::int32_t predicted =
          PredictWith<kPredictor>(state.history.previous, state.history.older);
      std::int32_t nearest = 0;
      std::int32_t decoded = 0;
      if (!NearestNibble(target[i], predicted, bits, nearest, decoded)) continue;
      for (const std::int32_t nibble : {nearest, nearest - 1, nearest + 1}) {
        if (nibble < -8 || nibble > 7) continue;
        const std::int32_t sample = nibble * step + predicted;
        if (sample > 32767 || sample < -32768) continue;
        const std::int64_t miss = target[i] - sample;
        const std::int64_t error = state.error + miss * miss;
        if (error >= limit()) {
          if (nibble == nearest) break;
          continue;
        }
        const State child{{sample, state.history.previous},
                          error,
                          static_cast<std::uint8_t>(k),
                          static_cast<std::int8_t>(nibble)};
        // Kept in order of error, each history once (the one with the smaller error): two
        // choices that leave the same history go on alike.
        bool seen = false;
        for (unsigned j = 0; j < count && !seen; ++j) seen = kept[j].history == child.history;
        if (seen) continue;
        unsigned at = count;
        while (at > 0 && kept[at - 1].error > error) --at;
        if (at >= kNibbleStates) continue;
        const unsigned last = std::min(count, kNibbleStates - 1);
        for (unsigned j = last; j > at; --j) kept[j] = kept[j - 1];
        kept[at] = child;
        count = std::min(count + 1, kNibbleStates);
      }
    }
    if (count == 0) return {};
  }
  std::array<std::int8_t, kSamplesPerFrame> nibbles{};
  for (std::size_t i = kSamplesPerFrame, k = 0; i > 0; --i) {
    nibbles[i - 1] = states[i][k].nibble;
    k = states[i][k].parent;
  }
  Frame frame = Replay(kPredictor, shift, nibbles, history);
  frame.error = states[kSamplesPerFrame][0].error;
  return frame;
}

Frame SearchNibbles(const std::int16_t* target, unsigned pair, History history,
                    std::int64_t bound) {
  return WithPredictor(pair / kShifts, [&](auto predictor) {
    return SearchNibblesWith<predictor.value>(target, pair % kShifts, history, bound);
  });
}

// The best `wanted` frames for the target after `history`, best first: every pair tried with
// the nearest nibbles, the best few refined by the nibble search. `hint` (the pair of the frame
// before) is tried first, so that the bound is tight from the start.
std::vector<Frame> SearchFrame(const std::int16_t* target, History history, unsigned refined,
                               unsigned wanted, unsigned hint) {
  // The best `kept` pairs so far, in order of error and, at equal errors, of pair; the bound
  // is the worst of them, so that a pair that cannot be among them stops early.
  struct Tried {
    std::int64_t error = kNoError;
    unsigned pair = kPairs;
    bool operator<(const Tried& other) const {
      return error != other.error ? error < other.error : pair < other.pair;
    }
  };
  const unsigned kept = std::max(wanted, refined);
  std::array<Tried, kPairs> best{};
  const auto consider = [&](unsigned pair) {
    const Tried tried{NearestError(target, pair, history, best[kept - 1].error), pair};
    if (tried.error == kNoError || !(tried < best[kept - 1])) return;
    unsigned at = kept - 1;
    while (at > 0 && tried < best[at - 1]) best[at] = best[at - 1], --at;
    best[at] = tried;
  };
  consider(hint);
  for (unsigned pair = 0; pair < kPairs; ++pair) {
    if (pair != hint) consider(pair);
  }
  std::vector<Frame> frames;
  for (unsigned k = 0; k < kept && best[k].error != kNoError; ++k) {
    Frame frame;
    NearestFrame(target, best[k].pair, history, kNoError, frame);
    if (k < refined) {
      const Frame searched = SearchNibbles(target, best[k].pair, history, frame.error);
      if (searched.error < frame.error) frame = searched;
    }
    frames.push_back(frame);
  }
  std::stable_sort(frames.begin(), frames.end(),
                   [](const Frame& a, const Frame& b) { return a.error < b.error; });
  if (frames.size() > wanted) frames.resize(wanted);
  return frames;
}

// The first pair, in the order of the search, whose nearest nibbles decode to what `frame`
// decodes to: the one frame that stands for those samples, whichever search found them, so that
// encoding them again finds it again.
Frame Canonical(const Frame& frame, History history) {
  // The first sample is a whole number of steps from its prediction, or the pair cannot
  // decode to it: most pairs are passed over on that alone.
  std::array<unsigned, kPredictors> coarsest{};
  for (unsigned predictor = 0; predictor < kPredictors; ++predictor) {
    const std::int32_t miss = frame.decoded[0] - Predict(history, predictor);
    coarsest[predictor] =
        miss == 0 ? 12 : static_cast<unsigned>(std::countr_zero(static_cast<std::uint32_t>(miss)));
  }
  for (unsigned pair = 0; pair < kPairs; ++pair) {
    if (12 - pair % kShifts > coarsest[pair / kShifts]) continue;
    Frame candidate;
    if (NearestFrame(frame.decoded.data(), pair, history, 1, candidate) == 0) {
      candidate.error = frame.error;
      return candidate;
    }
  }
  return frame;
}

// The frame's nibbles as the file holds them: two to a byte, the first in the low four bits.
std::array<std::uint8_t, kFrameSize - 2> PackedNibbles(const Frame& frame) {
  std::array<std::uint8_t, kFrameSize - 2> bytes{};
  for (std::size_t i = 0; i < kSamplesPerFrame; i += 2) {
    bytes[i / 2] =
        static_cast<std::uint8_t>((frame.nibbles[i] & 0xF) | (frame.nibbles[i + 1] & 0xF) << 4);
  }
  return bytes;
}

// Whether the frame's nibbles spell a magic or a layout word, which the scan of an archive
// would take for a header or for its layout. The frame's first two bytes (predictor and shift up
// to 0x4C, flags up to 7) are none of the words' letters that could end or begin one, so no word
// reaches across frames: each frame is judged alone.
bool HoldsScanHazard(const Frame& frame) {
  const std::array<std::uint8_t, kFrameSize - 2> bytes = PackedNibbles(frame);
  return FindScanHazard(bytes).has_value();
}

// The frame written for `target` after `history`, `chosen` being the search's choice: its
// canonical form, or where that holds a scan hazard, the nearest other choice whose canonical
// form holds none.
Frame Emitted(const std::int16_t* target, History history, const Frame& chosen, unsigned refined,
              unsigned hint) {
  const Frame frame = Canonical(chosen, history);
  if (!HoldsScanHazard(frame)) return frame;
  for (const Frame& other : SearchFrame(target, history, refined, kPairs, hint)) {
    const Frame candidate = Canonical(other, history);
    if (!HoldsScanHazard(candidate)) return candidate;
  }
  return frame;
}

// A channel's frames: `samples` (a whole number of frames) as the search finds them best.
std::vector<Frame> EncodeChannel(const std::vector<std::int16_t>& samples, unsigned quality) {
  const std::size_t count = samples.size() / kSamplesPerFrame;
  const EncoderQuality& search = kEncoderQualities[quality];
  std::vector<Frame> frames;
  frames.reserve(count);
  if (search.paths == 1) {
    History history;
    unsigned hint = 0;
    for (std::size_t f = 0; f < count; ++f) {
      const std::int16_t* target = &samples[f * kSamplesPerFrame];
      const Frame chosen = SearchFrame(target, history, search.refined_pairs, 1, hint)[0];
      frames.push_back(Emitted(target, history, chosen, search.refined_pairs, hint));
      history = frames.back().after;
      hint = chosen.predictor * kShifts + chosen.shift;
    }
    return frames;
  }
  // The best few paths, frame by frame. Each frame keeps the choices of the paths still
  // kept, each with the path it went on from, in a few bytes: what they decode to is worked
  // out again for the path chosen at the end.
  struct Step {
    std::uint8_t predictor = 0;
    std::uint8_t shift = 0;
    std::uint16_t before = 0;  // the path in the frame before
    std::array<std::int8_t, kSamplesPerFrame> nibbles{};
  };
  struct Path {
    History history;
    std::int64_t error = 0;
    Step step;
  };
  const unsigned width = search.paths;
  std::vector<std::vector<Step>> steps(count);
  std::vector<Path> paths(1);
  std::vector<Path> next;
  for (std::size_t f = 0; f < count; ++f) {
    next.clear();
    for (std::size_t p = 0; p < paths.size(); ++p) {
      const unsigned hint = paths[p].step.predictor * kShifts + paths[p].step.shift;
      for (const Frame& frame : SearchFrame(&samples[f * kSamplesPerFrame], paths[p].history,
                                            search.refined_pairs, width, hint)) {
        next.push_back(
            {frame.after,
             paths[p].error + frame.error,
             {frame.predictor, frame.shift, static_cast<std::uint16_t>(p), frame.nibbles}});
      }
    }
    std::stable_sort(next.begin(), next.end(),
                     [](const Path& a, const Path& b) { return a.error < b.error; });
    paths.clear();
    for (const Path& path : next) {
      if (paths.size() == width) break;
      const bool seen = std::any_of(paths.begin(), paths.end(),
                                    [&](const Path& kept) { return kept.history == path.history; });
      if (!seen) paths.push_back(path);
    }
    for (const Path& path : paths) steps[f].push_back(path.step);
  }
  // The best path, walked back, then decoded forward.
  std::vector<const Step*> chosen(count);
  for (std::size_t f = count, path = 0; f > 0; --f) {
    chosen[f - 1] = &steps[f - 1][path];
    path = chosen[f - 1]->before;
  }
  // From a frame that a hazard turned aside, the path's history is another: the frames after it
  // are chosen one by one.
  History history;
  bool on_path = true;
  unsigned hint = 0;
  for (std::size_t f = 0; f < count; ++f) {
    const std::int16_t* target = &samples[f * kSamplesPerFrame];
    const Frame frame =
        on_path ? Replay(chosen[f]->predictor, chosen[f]->shift, chosen[f]->nibbles, history)
                : SearchFrame(target, history, search.refined_pairs, 1, hint)[0];
    frames.push_back(Emitted(target, history, frame, search.refined_pairs, hint));
    on_path = on_path && frames.back().after == frame.after;
    history = frames.back().after;
    hint = frame.predictor * kShifts + frame.shift;
  }
  return frames;
}

// The name field: at most 16 bytes, cut where a character starts.
std::string_view NameField(std::string_view name) {
  if (name.size() <= kNameSize) return name;
  std::size_t cut = kNameSize;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

// One channel's file: its header and its frames, the end marker after them.
std::vector<std::uint8_t> ChannelFile(const std::vector<Frame>& frames,
                                      const std::optional<SoundInfo::Loop>& loop_frames,
                                      std::uint32_t sample_rate, std::string_view name,
                                      ByteOrder byte_order) {
  const std::size_t data_size = (frames.size() + 1) * kFrameSize;
  std::vector<std::uint8_t> file(kHeaderSize + data_size, 0);
  VAGHeader header;
  header.byte_order = byte_order;
  header.data_size = static_cast<std::uint32_t>(data_size);
  header.sample_rate = sample_rate;
  const std::string_view field = NameField(name);
  std::copy(field.begin(), field.end(), header.name.begin());
  WriteVAGHeader(header, file.data());
  std::uint8_t* out = file.data() + kHeaderSize;
  for (std::size_t f = 0; f < frames.size(); ++f, out += kFrameSize) {
    const Frame& frame = frames[f];
    out[0] = static_cast<std::uint8_t>(frame.predictor << 4 | frame.shift);
    std::uint8_t flags = 0;
    if (loop_frames && f == loop_frames->first) flags |= adpcm::kStartsLoop;
    if (f + 1 == frames.size()) {
      flags |= adpcm::kEndsSound;
      if (loop_frames) flags |= adpcm::kRepeats;
    }
    out[1] = flags;
    const std::array<std::uint8_t, kFrameSize - 2> nibbles = PackedNibbles(frame);
    std::copy(nibbles.begin(), nibbles.end(), out + 2);
  }
  // The end marker: flags 7, after which a decoder reads nothing.
  out[1] = adpcm::kEndMarker;
  return file;
}

}  // namespace

Result<EncodedVAG> EncodeVAG(const PcmSound& sound, const EncoderSettings& settings) {
  if (sound.sample_rate == 0) return Error("the sample rate is 0");
  if (sound.channels != 1 && sound.channels != 2) {
    return Error("a VAG file holds one or two channels, not " + std::to_string(sound.channels));
  }
  if (settings.quality > kMaxEncoderQuality) {
    return Error("the quality is at most " + std::to_string(kMaxEncoderQuality));
  }
  const std::uint64_t length = sound.samples.size() / sound.channels;
  if (sound.loop && (sound.loop->first > sound.loop->last || sound.loop->last >= length)) {
    return Error("the loop (" + std::to_string(sound.loop->first) + " to " +
                 std::to_string(sound.loop->last) + ") is not within the sound's " +
                 std::to_string(length) + " sample frames");
  }
  try {
    EncodedVAG encoded;
    std::uint64_t end = length;  // the input's frames that are encoded
    std::optional<SoundInfo::Loop> loop_frames;
    if (sound.loop) {
      encoded.lead_in = static_cast<std::uint32_t>(
          (kSamplesPerFrame - sound.loop->first % kSamplesPerFrame) % kSamplesPerFrame);
      end = sound.loop->last + 1;
      const std::uint64_t first = sound.loop->first + encoded.lead_in;
      std::uint64_t last =
          (sound.loop->last + encoded.lead_in) / kSamplesPerFrame * kSamplesPerFrame +
          kSamplesPerFrame - 1;
      // A frame that both starts and ends the loop would read as the end marker (flags 7): a
      // loop within one frame runs over two.
      if (last / kSamplesPerFrame == first / kSamplesPerFrame) last += kSamplesPerFrame;
      encoded.loop = SoundInfo::Loop{first, last};
      loop_frames = SoundInfo::Loop{first / kSamplesPerFrame, last / kSamplesPerFrame};
    }
    const std::uint64_t used = encoded.lead_in + end;
    encoded.frame_count = encoded.loop
                              ? encoded.loop->last + 1
                              : (used + kSamplesPerFrame - 1) / kSamplesPerFrame * kSamplesPerFrame;
    std::vector<std::vector<std::uint8_t>> channels;
    for (std::uint16_t c = 0; c < sound.channels; ++c) {
      std::vector<std::int16_t> samples(static_cast<std::size_t>(encoded.frame_count), 0);
      for (std::uint64_t i = 0; i < end; ++i) {
        samples[static_cast<std::size_t>(encoded.lead_in + i)] =
            sound.samples[static_cast<std::size_t>(i * sound.channels + c)];
      }
      // The rest of the loop's last frame goes on from the loop's start.
      if (sound.loop) {
        for (std::uint64_t i = used, from = sound.loop->first; i < encoded.frame_count;
             ++i, from = from == sound.loop->last ? sound.loop->first : from + 1) {
          samples[static_cast<std::size_t>(i)] =
              sound.samples[static_cast<std::size_t>(from * sound.channels + c)];
        }
      }
      channels.push_back(ChannelFile(EncodeChannel(samples, settings.quality), loop_frames,
                                     sound.sample_rate, sound.name, settings.byte_order));
    }
    encoded.file =
        sound.channels == 1 ? std::move(channels[0]) : InterleaveStereo(channels[0], channels[1]);
    return encoded;
  } catch (const std::bad_alloc&) {
    return OutOfMemoryError();
  }
}

namespace {

std::string Described(std::uint32_t sample_rate, std::uint16_t channels) {
  return std::to_string(sample_rate) + " Hz, " + (channels == 1 ? "mono" : "stereo");
}

}  // namespace

Result<SoundSlot> SlotOf(ByteView original) {
  Result<SoundInfo> info = InspectVAG(original);
  if (!info) return std::move(info).error();
  SoundSlot slot;
  // The decoder read the header, so there is one.
  const std::optional<VAGHeader> header = ReadVAGHeader(original.data());
  slot.byte_order = header->byte_order;
  slot.name = header->name;
  slot.info = *info;
  return slot;
}

Status CheckFitsSlot(std::uint32_t sample_rate, std::uint16_t channels, const SoundSlot& slot) {
  if (sample_rate == slot.info.sample_rate && channels == slot.info.channels) return {};
  return Error("the new sound is " + Described(sample_rate, channels) +
               " and the sound it replaces " +
               Described(slot.info.sample_rate, slot.info.channels) +
               ": a replacement must match it (convert it first)");
}

Result<EncodedVAG> EncodeForSlot(PcmSound sound, const SoundSlot& slot,
                                 const EncoderSettings& settings, bool keep_slot_loop) {
  if (Status fits = CheckFitsSlot(sound.sample_rate, sound.channels, slot); !fits) {
    return std::move(fits).error();
  }
  if (!sound.loop && keep_slot_loop && slot.info.loop) {
    const std::uint64_t frames = sound.samples.size() / sound.channels;
    if (slot.info.loop->last >= frames) {
      return Error("the loop of the sound it replaces (sample frames " +
                   std::to_string(slot.info.loop->first) + " to " +
                   std::to_string(slot.info.loop->last) + ") is not within the new sound's " +
                   std::to_string(frames) + " sample frames");
    }
    sound.loop = slot.info.loop;
  }
  const auto* name = reinterpret_cast<const char*>(slot.name.data());
  sound.name = std::string_view(name, slot.name.size());
  EncoderSettings in_order = settings;
  in_order.byte_order = slot.byte_order;
  return EncodeVAG(sound, in_order);
}

}  // namespace tonecrate
