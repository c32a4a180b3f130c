// SSE2, which every x86-64 processor has.
#include <emmintrin.h>

#include <cstdint>

#include "search_kernel.h"

namespace tonecrate::search_internal {
namespace {

// The 16-byte operations behind ScanSse2, with the same meanings as the AVX2 ones so that Scan
// works unchanged over either.
struct Sse2 {
  using Vector = __m128i;
  static constexpr std::size_t kWidth = 16;
  static Vector Splat(std::uint8_t byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
  static Vector Load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }
  static Vector Candidates(Vector at_first, Vector at_last, Vector first, Vector last) {
    return _mm_and_si128(_mm_cmpeq_epi8(at_first, first), _mm_cmpeq_epi8(at_last, last));
  }
  static Vector Or(Vector a, Vector b) { return _mm_or_si128(a, b); }
  // SSE2 has no instruction that tests a whole vector for zero, so the byte mask is tested
  // instead.
  static bool Any(Vector v) { return _mm_movemask_epi8(v) != 0; }
  // Only the low 16 bits can be set, so the lowest set bit Examine takes stays inside the block.
  static std::uint32_t Mask(Vector v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
};

}  // namespace

SearchHit ScanSse2(const std::uint8_t* data, std::size_t size, std::size_t from,
                   const Needle* needles, int count) {
  return Scan<Sse2>(data, size, from, needles, count);
}

}  // namespace tonecrate::search_internal
