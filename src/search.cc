/*
 * Finds where the first of up to three needles starts in a buffer. FindFirst is FindFirstOf with a
 * single needle; FindFirstOf turns the views into Needles on the stack, and ScanFor passes them to
 * the scan chosen for the build and processor. ScanPortable needs no vector instructions and
 * searches one needle at a time.
 */
#include "search.h"

#include <cstring>

namespace tonecrate {
namespace search_internal {

SearchHit ScanPortable(const std::uint8_t* data, std::size_t size, std::size_t from,
                       const Needle* needles, int count) {
  SearchHit found;
  for (int k = 0; k < count; ++k) {
    const Needle& needle = needles[k];
    // Beyond an earlier find of another needle nothing more can come first.
    const std::size_t limit =
        found.offset == kNotFound ? size : static_cast<std::size_t>(found.offset) + needle.size - 1;
    // After a find at 8, a needle of 4 bytes gets a limit of 11, so its last start is 7. A later
    // needle wins only by starting strictly earlier; on a tie the lower index stays.
    const std::size_t end = limit < size ? limit : size;
    for (std::size_t at = from; at < end && end - at >= needle.size;) {
      // Counts only starts with room for the whole needle: 3 of them for 6 bytes left and a needle
      // of 4.
      const void* hit = std::memchr(data + at, needle.bytes[0], end - at - needle.size + 1);
      if (hit == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
      if (std::memcmp(data + at, needle.bytes, needle.size) == 0) {
        found = {static_cast<std::int64_t>(at), k};
        break;
      }
      ++at;
    }
  }
  return found;
}

namespace {

ScanFunction ChooseScan() {
#if defined(TONECRATE_X86_KERNELS)
  return __builtin_cpu_supports("avx2") ? ScanAvx2 : ScanSse2;
#elif defined(TONECRATE_SIMD128_KERNEL)
  return ScanSse2;
#else
  return ScanPortable;
#endif
}

SearchHit ScanFor(std::span<const std::uint8_t> haystack, std::uint64_t from, const Needle* needles,
                  int count) {
  // Chosen on the first call; a local static is initialized once even when several threads arrive
  // together.
  static const ScanFunction scan = ChooseScan();
  // Compared in 64 bits before the cast below could narrow it.
  if (from >= haystack.size()) return {};
  return scan(haystack.data(), haystack.size(), static_cast<std::size_t>(from), needles, count);
}

Needle NeedleOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace
}  // namespace search_internal

std::int64_t FindFirst(std::span<const std::uint8_t> haystack, std::uint64_t from,
                       std::string_view needle) {
  return FindFirstOf(haystack, from, {&needle, 1}).offset;
}

SearchHit FindFirstOf(std::span<const std::uint8_t> haystack, std::uint64_t from,
                      std::span<const std::string_view> needles) {
  search_internal::Needle converted[kMaxNeedles];
  const std::size_t count = needles.size() < kMaxNeedles ? needles.size() : kMaxNeedles;
  for (std::size_t k = 0; k < count; ++k) converted[k] = search_internal::NeedleOf(needles[k]);
  return search_internal::ScanFor(haystack, from, converted, static_cast<int>(count));
}

}  // namespace tonecrate
