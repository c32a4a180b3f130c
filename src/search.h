// Substring search over the WAD buffer.
#ifndef TONECRATE_SEARCH_H_
#define TONECRATE_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tonecrate {

inline constexpr std::int64_t kNotFound = -1;

// The offset of the first occurrence of `needle` (not empty) in `haystack` at or after `from`,
// or kNotFound. A `from` at or beyond the end finds nothing.
std::int64_t FindFirst(std::span<const std::uint8_t> haystack, std::uint64_t from,
                       std::string_view needle);

}  // namespace tonecrate

#endif  // TONECRATE_SEARCH_H_
