#include "frame_search.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <span>
#include <type_traits>

#include "vag_format.h"

namespace tonecrate {
namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

std::vector<Frame> SearchFrame(const std::int16_t* target, History history, unsigned refined,
                               unsigned wanted, unsigned hint, unsigned pair_count) {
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
  if (hint >= pair_count) hint = 0;
  consider(hint);
  for (unsigned pair = 0; pair < pair_count; ++pair) {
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

namespace {

// The first pair, in the order of the search and below `pair_count`, whose nearest nibbles
// decode to what `frame` decodes to: the one frame that stands for those samples, whichever
// search found them, so that encoding them again finds it again.
Frame Canonical(const Frame& frame, History history, unsigned pair_count) {
  // The first sample is a whole number of steps from its prediction, or the pair cannot
  // decode to it: most pairs are passed over on that alone.
  std::array<unsigned, kPredictors> coarsest{};
  for (unsigned predictor = 0; predictor < kPredictors; ++predictor) {
    const std::int32_t miss = frame.decoded[0] - Predict(history, predictor);
    coarsest[predictor] =
        miss == 0 ? 12 : static_cast<unsigned>(std::countr_zero(static_cast<std::uint32_t>(miss)));
  }
  for (unsigned pair = 0; pair < pair_count; ++pair) {
    if (12 - pair % kShifts > coarsest[pair / kShifts]) continue;
    Frame candidate;
    if (NearestFrame(frame.decoded.data(), pair, history, 1, candidate) == 0) {
      candidate.error = frame.error;
      return candidate;
    }
  }
  return frame;
}

}  // namespace

std::array<std::uint8_t, kFrameSize - 2> PackedNibbles(const Frame& frame) {
  std::array<std::uint8_t, kFrameSize - 2> bytes{};
  for (std::size_t i = 0; i < kSamplesPerFrame; i += 2) {
    bytes[i / 2] =
        static_cast<std::uint8_t>((frame.nibbles[i] & 0xF) | (frame.nibbles[i + 1] & 0xF) << 4);
  }
  return bytes;
}

namespace {

// Whether the frame's nibbles spell a magic or a layout word, which the scan of an archive
// would take for a header or for its layout. The frame's first two bytes (predictor and shift up
// to 0x4C, flags up to 7) are none of the words' letters that could end or begin one, so no word
// reaches across frames: each frame is judged alone.
bool HoldsScanHazard(const Frame& frame) {
  const std::array<std::uint8_t, kFrameSize - 2> bytes = PackedNibbles(frame);
  return FindScanHazard(bytes).has_value();
}

}  // namespace

Frame Emitted(const std::int16_t* target, History history, const Frame& chosen, unsigned refined,
              unsigned hint, unsigned pair_count) {
  const Frame frame = Canonical(chosen, history, pair_count);
  if (!HoldsScanHazard(frame)) return frame;
  for (const Frame& other : SearchFrame(target, history, refined, kPairs, hint, pair_count)) {
    const Frame candidate = Canonical(other, history, pair_count);
    if (!HoldsScanHazard(candidate)) return candidate;
  }
  return frame;
}

}  // namespace tonecrate

namespace tonecrate {

std::optional<Frame> SearchFrameEndingAt(const std::int16_t* target, History history, History end,
                                         unsigned pinned, std::size_t width, std::size_t pairs,
                                         int spread, std::int64_t most) {
  return SearchFrameEndingAtAny(target, history, std::span(&end, 1), pinned, width, pairs, spread,
                                most);
}

std::optional<Frame> SearchFrameEndingAtAny(const std::int16_t* target, History history,
                                            std::span<const History> ends, unsigned pinned,
                                            std::size_t width, std::size_t pairs, int spread,
                                            std::int64_t most) {
  struct State {
    History history;
    std::int64_t error;
    std::uint32_t parent;
    std::int8_t nibble;
    std::uint16_t end;  // the end it goes for, once its first pinned sample is taken
  };
  std::optional<Frame> best;
  std::vector<std::vector<State>> levels(kSamplesPerFrame + 1);
  std::vector<State> next;
  // The pairs in the order of their errors with the nearest nibbles, so that a good frame is
  // found early and bounds the search of the rest: a choice whose error reaches the best
  // frame's goes no further.
  std::array<std::pair<std::int64_t, unsigned>, kPairs> order{};
  for (unsigned pair = 0; pair < kPairs; ++pair) {
    order[pair] = {NearestError(target, pair, history, kNoError), pair};
  }
  std::sort(order.begin(), order.end());
  for (const std::pair<std::int64_t, unsigned>& tried :
       std::span(order).first(std::min<std::size_t>(pairs, kPairs))) {
    const unsigned pair = tried.second;
    const std::int64_t bound = best ? best->error : most;
    const unsigned predictor = pair / kShifts;
    const unsigned bits = 12 - pair % kShifts;
    const std::int32_t step = std::int32_t{1} << bits;
    for (std::vector<State>& level : levels) level.clear();
    levels[0] = {{history, 0, 0, 0, 0}};
    for (std::size_t i = 0; i < kSamplesPerFrame; ++i) {
      next.clear();
      for (std::uint32_t k = 0; k < levels[i].size(); ++k) {
        const State& state = levels[i][k];
        const std::int32_t predicted = Predict(state.history, predictor);
        const auto add = [&](std::int32_t nibble, std::uint16_t end) {
          const std::int32_t sample = nibble * step + predicted;
          if (sample > 32767 || sample < -32768) return;
          const std::int64_t miss = target[i] - sample;
          const std::int64_t error = state.error + miss * miss;
          if (error >= bound) return;
          next.push_back(
              {{sample, state.history.previous}, error, k, static_cast<std::int8_t>(nibble), end});
        };
        // A pinned sample is the end's, exactly: the first pinned one takes any end's, the
        // second that of the end the first took.
        const auto pin = [&](std::int32_t wanted, std::uint16_t end) {
          const std::int32_t apart = wanted - predicted;
          if ((apart & (step - 1)) != 0) return;
          const std::int32_t nibble = apart / step;
          if (nibble >= -8 && nibble <= 7) add(nibble, end);
        };
        if (i + pinned >= kSamplesPerFrame) {
          const bool first_pinned = i + pinned == kSamplesPerFrame;
          if (!first_pinned) {
            pin(ends[state.end].previous, state.end);
            continue;
          }
          for (std::size_t e = 0; e < ends.size(); ++e) {
            // Each value once: ends that share it go on from one state.
            const std::int32_t wanted = pinned == 2 ? ends[e].older : ends[e].previous;
            bool seen = false;
            for (std::size_t other = 0; other < e && !seen; ++other) {
              seen = (pinned == 2 ? ends[other].older : ends[other].previous) == wanted &&
                     (pinned == 1 || ends[other].previous == ends[e].previous);
            }
            if (!seen) pin(wanted, static_cast<std::uint16_t>(e));
          }
          continue;
        }
        const std::int32_t nearest =
            std::clamp(((target[i] - predicted) + (step >> 1)) >> bits, -8, 7);
        // Before the pinned samples, more choices, so that more histories reach them.
        const std::int32_t reach = i + pinned + 2 >= kSamplesPerFrame ? spread : 1;
        for (std::int32_t nibble = std::max(-8, nearest - reach);
             nibble <= std::min(7, nearest + reach); ++nibble) {
          add(nibble, 0);
        }
      }
      // The best choices, each history (and end) once with its smallest error: twice as many as
      // are kept picked by error, then ordered by history and error to keep each one's best.
      const auto by_history = [](const State& a, const State& b) {
        if (a.history.previous != b.history.previous)
          return a.history.previous < b.history.previous;
        if (a.history.older != b.history.older) return a.history.older < b.history.older;
        if (a.end != b.end) return a.end < b.end;
        if (a.error != b.error) return a.error < b.error;
        return a.parent < b.parent;
      };
      if (next.size() > 2 * width) {
        std::nth_element(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(2 * width),
                         next.end(), [&](const State& a, const State& b) {
                           if (a.error != b.error) return a.error < b.error;
                           return by_history(a, b);
                         });
        next.resize(2 * width);
      }
      std::sort(next.begin(), next.end(), by_history);
      next.erase(std::unique(next.begin(), next.end(),
                             [](const State& a, const State& b) {
                               return a.history == b.history && a.end == b.end;
                             }),
                 next.end());
      if (next.size() > width) {
        std::nth_element(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(width),
                         next.end(), [&](const State& a, const State& b) {
                           if (a.error != b.error) return a.error < b.error;
                           return by_history(a, b);
                         });
        next.resize(width);
      }
      levels[i + 1] = next;
      if (levels[i + 1].empty()) break;
    }
    if (levels[kSamplesPerFrame].empty()) continue;
    const State& last =
        *std::min_element(levels[kSamplesPerFrame].begin(), levels[kSamplesPerFrame].end(),
                          [](const State& a, const State& b) {
                            if (a.error != b.error) return a.error < b.error;
                            return a.end < b.end;
                          });
    std::array<std::int8_t, kSamplesPerFrame> nibbles{};
    std::uint32_t at = static_cast<std::uint32_t>(&last - levels[kSamplesPerFrame].data());
    for (std::size_t i = kSamplesPerFrame; i > 0; --i) {
      nibbles[i - 1] = levels[i][at].nibble;
      at = levels[i][at].parent;
    }
    Frame frame = Replay(predictor, pair % kShifts, nibbles, history);
    frame.error = last.error;
    best = frame;
  }
  return best;
}

}  // namespace tonecrate
