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

// The first offset at or after `from` at which any of `needles` (one to three, none empty)
// starts, in one pass; `which` indexes `needles`, and is -1 with kNotFound when none occurs.
struct SearchHit {
  std::int64_t offset = kNotFound;
  int which = -1;
};
inline constexpr std::size_t kMaxNeedles = 3;
SearchHit FindFirstOf(std::span<const std::uint8_t> haystack, std::uint64_t from,
                      std::span<const std::string_view> needles);

namespace search_internal {

struct Needle {
  const std::uint8_t* bytes;
  std::size_t size;  // at least 1
};

// One scan for the first position at or after `from` where any of `count` (1 to 3) needles
// starts; the implementations differ only in their instruction set.
using ScanFunction = SearchHit (*)(const std::uint8_t* data, std::size_t size, std::size_t from,
                                   const Needle* needles, int count);
SearchHit ScanPortable(const std::uint8_t* data, std::size_t size, std::size_t from,
                       const Needle* needles, int count);
#if defined(TONECRATE_X86_KERNELS) || defined(TONECRATE_SIMD128_KERNEL)
SearchHit ScanSse2(const std::uint8_t* data, std::size_t size, std::size_t from,
                   const Needle* needles, int count);
#endif
#if defined(TONECRATE_X86_KERNELS)
SearchHit ScanAvx2(const std::uint8_t* data, std::size_t size, std::size_t from,
                   const Needle* needles, int count);
#endif

}  // namespace search_internal
}  // namespace tonecrate

#endif  // TONECRATE_SEARCH_H_
