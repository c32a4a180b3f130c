// What the library's tests and benchmarks see of the scanner beyond its public header.
#ifndef TONECRATE_VAG_INTERNAL_H_
#define TONECRATE_VAG_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "header_index.h"
#include "search.h"
#include "vag_format.h"
#include "tonecrate/vag.h"

namespace tonecrate {

// More threads than this stop helping: the scan is bound by memory bandwidth by then.
inline constexpr unsigned kMaxScanThreads = 16;
// Each scanning thread takes at least this many bytes.
inline constexpr std::size_t kMinScanRangeSize = std::size_t{4} << 20;

// Cuts an archive of `size` bytes into its pieces, as ParseVAG does: `next(from)` is the first
// header magic at or after `from` (kNotFound for none), `stereo` the archive's layout, and
// `emit(begin, end)` takes each piece in order; its error stops the cutting and is returned.
// Without a header nothing is a piece; the bytes ahead of the first header, if any, are a piece
// of their own, and the last header's piece runs to the end.
template <typename Next, typename Emit>
Status CutPieces(std::int64_t size, bool stereo, const Next& next, const Emit& emit) {
  // In a stereo archive every search after the first starts past the interleave block that
  // follows the previous header; the first search never skips.
  const bool skipInterleave = stereo;
  const auto resume_distance =
      static_cast<std::int64_t>(kMagicSize + (skipInterleave ? kStereoBlockSize : 0));
  std::int64_t previousFileStart = 0;
  std::int64_t fileStart = next(std::uint64_t{0});
  if (fileStart == kNotFound) return {};
  while (true) {
    if (fileStart != previousFileStart) {
      if (Status status = emit(previousFileStart, fileStart); !status) return status;
    }
    if (fileStart == size) return {};
    previousFileStart = fileStart;
    fileStart = next(static_cast<std::uint64_t>(previousFileStart + resume_distance));
    if (fileStart == kNotFound) fileStart = size;
  }
}

// ParseVAG with the spread of its scan given.
Result<std::vector<VAGEntry>> ParseVAGWithPlan(ByteView vagWAD, std::optional<ByteView> vagDict,
                                               std::int8_t game, const LineSink& progress,
                                               const ScanPlan& plan);

// ParseVAG over `headers`, the index of `vagWAD` for the game's magic, read from its first
// header; after headers.Rewind() the caller may read it again.
Result<std::vector<VAGEntry>> ParseVAGWithIndex(HeaderIndex& headers, ByteView vagWAD,
                                                std::optional<ByteView> vagDict, std::int8_t game,
                                                const LineSink& progress);

}  // namespace tonecrate

#endif  // TONECRATE_VAG_INTERNAL_H_
