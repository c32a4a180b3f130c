#include "header_index.h"

#include <algorithm>
#include <span>

#include "parallel.h"
#include "search.h"
#include "vag_format.h"

namespace tonecrate {

HeaderIndex::HeaderIndex(ByteView wad, std::string_view magic, const ScanPlan& plan)
    : wad_(wad), magic_(magic) {
  const std::uint64_t size = wad.size();
  const std::uint64_t most = plan.min_range_size == 0 ? size : size / plan.min_range_size;
  const unsigned ranges = plan.ranges == 0 ? plan.threads : plan.ranges;
  const std::uint64_t count = std::clamp<std::uint64_t>(most, 1, std::max(ranges, 1u));
  const bool parallel = count > 1;
  ranges_.resize(static_cast<std::size_t>(count));
  for (std::size_t k = 0; k < ranges_.size(); ++k) {
    ranges_[k].begin = size * k / count;
    ranges_[k].end = size * (k + 1) / count;
  }
  // Threads for this scan alone, no more than it has ranges.
  WorkerPool pool(
      static_cast<unsigned>(std::min<std::uint64_t>(parallel ? plan.threads : 1, count)));
  complete_ = pool.ForEach(ranges_.size(), [&](std::size_t k) {
    ScanRange(ranges_[k], parallel, plan.max_magics_per_range);
  });
  for (const Range& range : ranges_) {
    if (range.first_word >= 0) {
      stereo_ = range.first_word_is_stereo;
      first_word_ = range.first_word;
      break;
    }
  }
}

void HeaderIndex::ScanRange(Range& range, bool keep_going, std::size_t max_magics) const {
  const ByteView haystack = wad_.first(static_cast<std::size_t>(
      std::min<std::uint64_t>(wad_.size(), range.end + kLongestScanWord - 1)));
  const std::string_view needles[] = {magic_, kLayoutWords[0], kLayoutWords[1]};
  // What is still looked for: the magics (the first needle) and the layout words (the others).
  bool magics_wanted = true;
  bool word_wanted = true;
  std::uint64_t from = range.begin;
  range.known_until = range.end;
  while (magics_wanted || word_wanted) {
    const std::size_t first = magics_wanted ? 0 : 1;
    const std::size_t count = (magics_wanted ? 1u : 0u) + (word_wanted ? 2u : 0u);
    const std::span<const std::string_view> wanted = std::span(needles).subspan(first, count);
    const SearchHit hit = FindFirstOf(haystack, from, wanted);
    if (hit.which < 0 || static_cast<std::uint64_t>(hit.offset) >= range.end) return;
    const int which = hit.which + static_cast<int>(first);
    if (which > 0) {
      range.first_word = hit.offset;
      range.first_word_is_stereo = IsStereoLayout(needles[which]);
      word_wanted = false;
      if (!keep_going) {
        // Magics past the most the range keeps may already have stopped the collection
        // before this word: what is known ends at whichever came first.
        range.known_until = std::min(range.known_until, static_cast<std::uint64_t>(hit.offset));
        return;
      }
    } else if (range.magics.size() >= max_magics) {
      // Past the most magics the range keeps, only its first word is still looked for.
      range.known_until = static_cast<std::uint64_t>(hit.offset);
      magics_wanted = false;
    } else {
      range.magics.push_back(hit.offset);
    }
    from = static_cast<std::uint64_t>(hit.offset) + 1;
  }
}

std::int64_t HeaderIndex::Next(std::uint64_t from) {
  for (; range_ < ranges_.size(); ++range_, next_in_range_ = 0) {
    const Range& range = ranges_[range_];
    if (from >= range.end) continue;
    while (next_in_range_ < range.magics.size() &&
           static_cast<std::uint64_t>(range.magics[next_in_range_]) < from) {
      ++next_in_range_;
    }
    if (next_in_range_ < range.magics.size()) return range.magics[next_in_range_];
    // Past what the range kept, the first magic is wherever a search finds it.
    if (range.known_until < range.end) {
      return FindFirst(wad_, std::max(from, range.known_until), magic_);
    }
  }
  return kNotFound;
}

}  // namespace tonecrate
