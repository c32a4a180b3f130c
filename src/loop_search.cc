// Where a sound is worth looping: the start and end whose waveforms meet best, compared over a
// window around each, weighted towards the seam. Whole numbers throughout, so that every machine
// finds the same loop.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tonecrate/encode.h"

namespace tonecrate {
namespace {

// A candidate seam's mismatch: the weighted squared difference of the two windows against their
// weighted energy, 0 where they are the same, 2 where one is the other's negative.
struct Mismatch {
  std::int64_t difference = 0;
  std::int64_t energy = 0;
  // Whether this seam meets better than `other`; compared as exact products would be, through
  // two correctly rounded divisions, which give the same answer everywhere.
  bool Better(const Mismatch& other) const {
    if (energy == 0) return false;
    if (other.energy == 0) return true;
    return static_cast<double>(difference) / static_cast<double>(energy) <
           static_cast<double>(other.difference) / static_cast<double>(other.energy);
  }
};

class LoopSearch {
 public:
  LoopSearch(std::span<const std::int16_t> samples, std::uint16_t channels,
             std::uint32_t sample_rate)
      : rate_(sample_rate) {
    const std::size_t frames = samples.size() / channels;
    mono_.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
      std::int32_t sum = 0;
      for (std::uint16_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
      mono_[f] = sum;
    }
    // 10 ms each side of the seam, at most 1024 frames, so that the weighted sums stay within
    // 64 bits: a low tone's whole period is compared, and a click is local.
    half_window_ = std::clamp<std::size_t>(sample_rate / 100, 16, 1024);
  }

  std::size_t frames() const { return mono_.size(); }
  std::size_t half_window() const { return half_window_; }

  // The longest stretch whose level, in 20 ms windows, stays within 3 dB (a power ratio of 2)
  // and above 30 dB under the sound's loudest window: a note's sustain, between its attack and
  // its release. [first, end) in sample frames, or nothing where the sound is silent.
  std::optional<std::pair<std::size_t, std::size_t>> SustainedStretch() const {
    const std::size_t length = std::max<std::size_t>(rate_ / 50, 1);
    std::vector<std::int64_t> levels;
    for (std::size_t at = 0; at + length <= mono_.size(); at += length) {
      std::int64_t energy = 0;
      for (std::size_t i = at; i < at + length; ++i) {
        energy += static_cast<std::int64_t>(mono_[i]) * mono_[i] / 16;
      }
      levels.push_back(energy);
    }
    if (levels.empty()) return std::nullopt;
    const std::int64_t loudest = *std::max_element(levels.begin(), levels.end());
    if (loudest == 0) return std::nullopt;
    // Two pointers over the windows, the least and the most of those between them kept in
    // queues of their indices.
    std::deque<std::size_t> least;
    std::deque<std::size_t> most;
    std::size_t best_first = 0;
    std::size_t best_count = 0;
    std::size_t first = 0;
    for (std::size_t w = 0; w < levels.size(); ++w) {
      if (levels[w] * 1000 < loudest) {
        least.clear();
        most.clear();
        first = w + 1;
        continue;
      }
      while (!least.empty() && levels[least.back()] >= levels[w]) least.pop_back();
      least.push_back(w);
      while (!most.empty() && levels[most.back()] <= levels[w]) most.pop_back();
      most.push_back(w);
      while (levels[most.front()] > 2 * levels[least.front()]) {
        ++first;
        if (least.front() < first) least.pop_front();
        if (most.front() < first) most.pop_front();
      }
      if (w + 1 - first > best_count) {
        best_count = w + 1 - first;
        best_first = first;
      }
    }
    if (best_count == 0) return std::nullopt;
    return std::pair{best_first * length, (best_first + best_count) * length};
  }

  // The seam that plays `end` (the sample frame after the loop's last) followed by `start`:
  // the samples before each and the samples from each, weighted most next to the seam.
  Mismatch Compare(std::size_t start, std::size_t end) const {
    Mismatch mismatch;
    const std::size_t w = half_window_;
    for (std::size_t k = 0; k < 2 * w; ++k) {
      const std::int64_t weight =
          static_cast<std::int64_t>(k < w ? k + 1 : 2 * w - k);  // 1 .. w, w .. 1
      const std::int64_t a = mono_[start - w + k];
      const std::int64_t b = mono_[end - w + k];
      mismatch.difference += weight * (a - b) * (a - b);
      mismatch.energy += weight * (a * a + b * b);
    }
    return mismatch;
  }

  // The sample frames in [first, last] where the waveform rises through zero, which a loop that
  // meets a period's start lands on; every sample frame where it never does (a signal off its
  // centre, noise that never crosses), at most `most` of them, evenly spread.
  std::vector<std::size_t> Candidates(std::size_t first, std::size_t last, std::size_t most) const {
    std::vector<std::size_t> found;
    for (std::size_t i = std::max<std::size_t>(first, 1); i <= last; ++i) {
      if (mono_[i - 1] < 0 && mono_[i] >= 0) found.push_back(i);
    }
    if (found.empty()) {
      for (std::size_t i = first; i <= last; ++i) found.push_back(i);
    }
    if (found.size() <= most) return found;
    std::vector<std::size_t> spread;
    for (std::size_t k = 0; k < most; ++k) spread.push_back(found[k * found.size() / most]);
    return spread;
  }

  // The best seam with its start in [start_first, start_last] and its end in [end_first,
  // end_last], ties going to the longer loop; then its ends moved by up to 3 sample frames where
  // that meets better, for the periods that fall between samples. Nothing where every seam there
  // is silent or no loop fits between them.
  std::optional<SoundInfo::Loop> Best(std::size_t start_first, std::size_t start_last,
                                      std::size_t end_first, std::size_t end_last) const {
    // About 2^28 sums' terms in all, a fraction of a second.
    constexpr std::size_t kStarts = 16;
    const std::size_t ends_budget =
        std::max<std::size_t>((std::size_t{1} << 28) / (kStarts * 2 * half_window_), 64);
    const std::vector<std::size_t> starts = Candidates(start_first, start_last, kStarts);
    const std::vector<std::size_t> ends = Candidates(end_first, end_last, ends_budget);
    std::size_t best_start = starts.front();
    std::size_t best_end = ends.back();
    Mismatch best{1, 0};
    for (const std::size_t start : starts) {
      for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
        if (*end <= start + kMinimumLength) continue;
        const Mismatch mismatch = Compare(start, *end);
        if (mismatch.Better(best)) {
          best = mismatch;
          best_start = start;
          best_end = *end;
        }
      }
    }
    if (best.energy == 0) return std::nullopt;
    const std::size_t found_start = best_start;
    const std::size_t found_end = best_end;
    for (std::size_t start = std::max(found_start - 3, start_first);
         start <= found_start + 3 && start <= start_last; ++start) {
      for (std::size_t end = std::max(found_end - 3, end_first);
           end <= found_end + 3 && end <= end_last; ++end) {
        if (end <= start + kMinimumLength) continue;
        const Mismatch mismatch = Compare(start, end);
        if (mismatch.Better(best)) {
          best = mismatch;
          best_start = start;
          best_end = end;
        }
      }
    }
    return SoundInfo::Loop{best_start, best_end - 1};
  }

  // Two frames of 28 samples: the shortest loop the encoder writes.
  static constexpr std::size_t kMinimumLength = 56;

 private:
  std::uint32_t rate_;
  std::size_t half_window_ = 0;
  std::vector<std::int32_t> mono_;  // the channels summed
};

}  // namespace

Result<SoundInfo::Loop> FindLoop(std::span<const std::int16_t> samples, std::uint16_t channels,
                                 std::uint32_t sample_rate,
                                 const std::optional<SoundInfo::Loop>& near) try {
  if (channels == 0 || sample_rate == 0) return Error("the sound has no samples to loop");
  const LoopSearch search(samples, channels, sample_rate);
  const std::size_t w = search.half_window();
  // A seam is compared over `w` frames each side, so neither end comes nearer the sound's ends.
  const std::size_t frames = search.frames();
  if (frames < 2 * w + 2 * LoopSearch::kMinimumLength) {
    return Error("the sound is too short to find a loop in (" + std::to_string(frames) +
                 " sample frames)");
  }
  const std::size_t lowest = w;
  const std::size_t highest = frames - w;  // the latest end, the frame after the loop's last
  if (near) {
    // Within 50 ms of the points given.
    const std::size_t radius = std::max<std::size_t>(sample_rate / 20, 1);
    const auto around = [&](std::uint64_t at) {
      const std::size_t point = static_cast<std::size_t>(std::min<std::uint64_t>(at, highest));
      return std::pair{std::clamp(point > radius ? point - radius : 0, lowest, highest),
                       std::clamp(point + radius, lowest, highest)};
    };
    const auto [start_first, start_last] = around(near->first);
    const auto [end_first, end_last] = around(near->last + 1);
    const std::optional<SoundInfo::Loop> found =
        search.Best(start_first, start_last, end_first, end_last);
    if (!found) {
      return Error("no loop of sound lies between the points to search near (" +
                   std::to_string(near->first) + " and " + std::to_string(near->last) + ")");
    }
    return *found;
  }
  const std::optional<std::pair<std::size_t, std::size_t>> stretch = search.SustainedStretch();
  const std::size_t first = stretch ? std::max(stretch->first, lowest) : 0;
  const std::size_t end = stretch ? std::min(stretch->second, highest) : 0;
  // At least 100 ms held, or eight windows, whichever is longer.
  const std::size_t shortest = std::max<std::size_t>(sample_rate / 10, 8 * w);
  if (!stretch || end <= first || end - first < shortest) {
    return Error("no part of the sound holds its level (within 3 dB) for " +
                 std::to_string(shortest) + " sample frames or more, where a loop could be found");
  }
  // The loop starts early in the stretch and ends late in it, so that it is as long as the
  // sustain allows: the start searched over its first quarter (100 ms at most), the end over
  // its last quarter (half a second at most).
  const std::size_t length = end - first;
  const std::size_t start_span = std::min<std::size_t>(length / 4, sample_rate / 10);
  const std::size_t end_span = std::min<std::size_t>(length / 4, sample_rate / 2);
  const std::optional<SoundInfo::Loop> found =
      search.Best(first, first + start_span, end - end_span, end);
  if (!found) return Error("the sound's steadiest part is too short to loop");
  return *found;
} catch (const std::bad_alloc&) {
  return OutOfMemoryError();
}

}  // namespace tonecrate
