// What the library's tests and benchmarks see of the scanner beyond its public header.
#ifndef TONECRATE_VAG_INTERNAL_H_
#define TONECRATE_VAG_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "header_index.h"
#include "tonecrate/vag.h"

namespace tonecrate {

// More threads than this stop helping: the scan is bound by memory bandwidth by then.
inline constexpr unsigned kMaxScanThreads = 16;
// Each scanning thread takes at least this many bytes.
inline constexpr std::size_t kMinScanRangeSize = std::size_t{4} << 20;

// ParseVAG with the spread of its scan given.
Result<std::vector<VAGEntry>> ParseVAGWithPlan(ByteView vagWAD, std::optional<ByteView> vagDict,
                                               std::int8_t game, const LineSink& progress,
                                               const ScanPlan& plan);

}  // namespace tonecrate

#endif  // TONECRATE_VAG_INTERNAL_H_
