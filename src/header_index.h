// The header magics of a WAD and its channel layout, found in one pass over contiguous ranges
// of the WAD, each range on a thread of its own.
#ifndef TONECRATE_HEADER_INDEX_H_
#define TONECRATE_HEADER_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tonecrate/vag.h"

namespace tonecrate {

// How a scan is spread over threads.
struct ScanPlan {
  unsigned threads = 1;
  // Each thread scans at least this many bytes, so that a small WAD is scanned by fewer
  // threads, or by the calling thread alone, where starting threads would cost more than they
  // save. 0 spreads any WAD over every thread.
  std::size_t min_range_size = 0;
  // The most magics one range keeps; past it the rest of the range is searched when needed,
  // so that memory stays bounded on an archive made of nothing but magics.
  std::size_t max_magics_per_range = std::size_t{1} << 18;
  // How many ranges the WAD is cut into at most; 0 makes one per thread. The threads share
  // the ranges out, so that a test can cut a WAD finely without starting a thread per range.
  unsigned ranges = 0;
};

class HeaderIndex {
 public:
  HeaderIndex(ByteView wad, std::string_view magic, const ScanPlan& plan);

  // False when memory ran out on a scanning thread: the index is then of no use.
  bool complete() const { return complete_; }

  // Whether the first layout word of the WAD is "Stereo" rather than "Mono".
  bool stereo() const { return stereo_; }
  // Where the first layout word of the WAD stands, or kNotFound where it holds none.
  std::int64_t first_word() const { return first_word_; }

  // The first magic at or after `from`, or kNotFound; calls come with `from` increasing, until
  // Rewind lets them start again from the first.
  std::int64_t Next(std::uint64_t from);
  void Rewind() {
    range_ = 0;
    next_in_range_ = 0;
  }

 private:
  struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // the magics and words that start in [begin, end) are this range's
    // Every magic that starts in [begin, known_until) is here, in order.
    std::vector<std::int64_t> magics;
    std::uint64_t known_until = 0;
    std::int64_t first_word = -1;  // "Stereo" or "Mono", whichever comes first in the range
    bool first_word_is_stereo = false;
  };
  // `keep_going` keeps collecting magics past the range's first layout word; without it the
  // range stops there, and later magics are found one search at a time.
  void ScanRange(Range& range, bool keep_going, std::size_t max_magics) const;

  ByteView wad_;
  std::string_view magic_;
  std::vector<Range> ranges_;
  bool complete_ = true;
  bool stereo_ = false;
  std::int64_t first_word_ = -1;
  std::size_t range_ = 0;  // where Next() looks first
  std::size_t next_in_range_ = 0;
};

}  // namespace tonecrate

#endif  // TONECRATE_HEADER_INDEX_H_
