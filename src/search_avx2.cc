// AVX2, compiled with -mavx2 and called only where the processor has it.
#include <immintrin.h>

#include <cstdint>

#include "search_kernel.h"

namespace tonecrate::search_internal {
namespace {

// The 32-byte operations behind ScanAvx2. Scanner uses Any to pass over blocks without candidates
// and Mask to place those it finds.
struct Avx2 {
  using Vector = __m256i;
  static constexpr std::size_t kWidth = 32;
  static Vector Splat(std::uint8_t byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
  static Vector Load(const std::uint8_t* at) {
    // Unaligned, since a scan may start at any offset and the load for a needle's last byte is
    // shifted by its size less one.
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  static Vector Candidates(Vector at_first, Vector at_last, Vector first, Vector last) {
    return _mm256_and_si256(_mm256_cmpeq_epi8(at_first, first), _mm256_cmpeq_epi8(at_last, last));
  }
  static Vector Or(Vector a, Vector b) { return _mm256_or_si256(a, b); }
  static bool Any(Vector v) { return _mm256_testz_si256(v, v) == 0; }
  static std::uint32_t Mask(Vector v) {
    // Bit n stands for byte n; unsigned, so that a candidate at byte 31 does not make the mask
    // negative.
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
  }
};

}  // namespace

SearchHit ScanAvx2(const std::uint8_t* data, std::size_t size, std::size_t from,
                   const Needle* needles, int count) {
  return Scan<Avx2>(data, size, from, needles, count);
}

}  // namespace tonecrate::search_internal
