// The search for the ADPCM frame whose decoding lies nearest 28 samples, after the history the
// frames before leave: the encoder's one step, which it takes frame by frame or along the best
// few paths.
#ifndef TONECRATE_FRAME_SEARCH_H_
#define TONECRATE_FRAME_SEARCH_H_

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "adpcm.h"

namespace tonecrate {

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

// The pair a frame is written with, as the search counts them: predictor, then shift.
inline unsigned PairOf(unsigned predictor, unsigned shift) { return predictor * kShifts + shift; }

// The frame of these nibbles after `history`, with what it decodes to (its error unknown).
Frame Replay(unsigned predictor, unsigned shift,
             const std::array<std::int8_t, kSamplesPerFrame>& nibbles, History history);

// The best `wanted` frames for the target after `history`, best first: every pair below
// `pair_count` (kPairs, or kShifts for predictor 0 alone, which ignores the history) tried with
// the nearest nibbles, the best `refined` of them searched again by the nibble search. `hint`
// (the pair of the frame before) is tried first, so that the bound is tight from the start.
std::vector<Frame> SearchFrame(const std::int16_t* target, History history, unsigned refined,
                               unsigned wanted, unsigned hint, unsigned pair_count = kPairs);

// The frame written for `target` after `history`, `chosen` being the search's choice: its
// canonical form (the first pair below `pair_count` whose nearest nibbles decode to the same
// samples), or where that spells a magic or a layout word, the nearest other choice whose
// canonical form spells none.
Frame Emitted(const std::int16_t* target, History history, const Frame& chosen, unsigned refined,
              unsigned hint, unsigned pair_count = kPairs);

// The frame nearest `target` after `history` whose last `pinned` samples (1 or 2) decode to
// exactly those `end` holds, found by a search that keeps `width` choices from sample to sample,
// tries the `pairs` pairs nearest the target, and the nearest nibble and `spread` either side of
// it on the two samples before the pinned ones (one elsewhere); none where it finds none with an
// error below `most`.
std::optional<Frame> SearchFrameEndingAt(const std::int16_t* target, History history, History end,
                                         unsigned pinned, std::size_t width, std::size_t pairs = 16,
                                         int spread = 1, std::int64_t most = kNoError);
// The same with any of `ends` (at most 65535) to meet: the nearest frame that meets one, which
// its `after` tells.
std::optional<Frame> SearchFrameEndingAtAny(const std::int16_t* target, History history,
                                            std::span<const History> ends, unsigned pinned,
                                            std::size_t width, std::size_t pairs, int spread,
                                            std::int64_t most);

// The frame's nibbles as the file holds them: two to a byte, the first in the low four bits.
std::array<std::uint8_t, kFrameSize - 2> PackedNibbles(const Frame& frame);

}  // namespace tonecrate

#endif  // TONECRATE_FRAME_SEARCH_H_
