/*
 * Checks the search at two levels. The first test goes through FindFirst, and so through whichever
 * scan ScanFor chose, with hand-written answers. The second calls each scan that the build and
 * processor can run directly, and compares offset and needle index with a naive search over
 * generated buffers.
 */
#include "search.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/archive.h"

namespace tonecrate {
namespace {

using testing::View;

TEST(FindFirstTest, FindsTheFirstOccurrenceAtOrAfterTheStart) {
  struct Row {
    std::string haystack;
    std::uint64_t from;
    std::string needle;
    std::int64_t expected;
  };
  // Starting at 2 still finds the needle at 2, while 3 moves on to 8. In VAGVAGp the failed
  // candidate at 0 must not hide the match at 3. The last row gives its length because a plain
  // literal would end at the first zero byte.
  const Row rows[] = {
      {"..VAGp..VAGp", 0, "VAGp", 2},
      {"..VAGp..VAGp", 2, "VAGp", 2},
      {"..VAGp..VAGp", 3, "VAGp", 8},
      {"..VAGp..VAGp", 9, "VAGp", kNotFound},
      {"VAGVAGp", 0, "VAGp", 3},
      {"VAG", 0, "VAGp", kNotFound},
      {"", 0, "VAGp", kNotFound},
      {"VAGp", 4, "VAGp", kNotFound},
      {"VAGp", 1000, "VAGp", kNotFound},
      {"VAGp", UINT64_MAX, "VAGp", kNotFound},
      {std::string("\0\0VAGp", 6), 0, "VAGp", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.haystack + " from " + std::to_string(row.from));
    EXPECT_EQ(FindFirst(View(row.haystack), row.from, row.needle), row.expected);
  }
}

// Every instruction set's scan against a plain search, for needles at every position around
// the block boundaries and at the end of the buffer.
TEST(FindFirstOfTest, EveryKernelAgreesWithAPlainSearch) {
  using search_internal::Needle;
  using search_internal::ScanFunction;
  std::vector<std::pair<const char*, ScanFunction>> kernels = {
      {"portable", search_internal::ScanPortable}};
#if defined(TONECRATE_X86_KERNELS) || defined(TONECRATE_SIMD128_KERNEL)
  kernels.emplace_back("sse2", search_internal::ScanSse2);
#endif
#if defined(TONECRATE_X86_KERNELS)
  // Executing AVX2 code on a processor without it would crash the test.
  if (__builtin_cpu_supports("avx2")) kernels.emplace_back("avx2", search_internal::ScanAvx2);
#endif
  // One, two and three needles reach each instantiation of ScanWith; in "x" the first and last
  // byte are the same one.
  const std::vector<std::string> needle_sets[] = {
      {"VAGp"}, {"pGAV", "Stereo"}, {"VAGp", "Stereo", "Mono"}, {"x"}};
  for (const auto& [kernel_name, scan] : kernels) {
    for (const std::vector<std::string>& texts : needle_sets) {
      std::vector<Needle> needles;
      for (const std::string& text : texts) {
        needles.push_back({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
      }
      // With a longest needle of 6 bytes, the AVX2 loop over block pairs first runs at size 69, so
      // 80 covers it as well as the single blocks and the tail.
      for (std::size_t size = 0; size <= 80; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
          for (std::size_t which = 0; which < texts.size(); ++which) {
            // Near misses everywhere: the first and last bytes of each needle, but never whole.
            std::string haystack(size, '.');
            for (std::size_t i = 0; i < size; i += 3) haystack[i] = texts[i % texts.size()][0];
            for (std::size_t i = 1; i < size; i += 5) haystack[i] = texts[i % texts.size()].back();
            if (texts[which].size() <= size - at)
              haystack.replace(at, texts[which].size(), texts[which]);
            // Starting at the needle must find it; starting one byte later must not.
            for (const std::size_t from : {std::size_t{0}, at, at + 1}) {
              SearchHit expected;
              // Searched for rather than taken from `at`: the needle may not have fitted, and for
              // "x" the filler bytes are matches themselves.
              for (std::size_t i = from; i < size && expected.which < 0; ++i) {
                for (std::size_t k = 0; k < texts.size(); ++k) {
                  if (std::string_view(haystack).substr(i).starts_with(texts[k])) {
                    expected = {static_cast<std::int64_t>(i), static_cast<int>(k)};
                    break;
                  }
                }
              }
              // ScanFor's bounds check is bypassed here, so it is repeated: when `at` equals the
              // size, `at + 1` lies beyond the buffer.
              const SearchHit found = from < size
                                          ? scan(View(haystack).data(), size, from, needles.data(),
                                                 static_cast<int>(needles.size()))
                                          : SearchHit{};
              ASSERT_EQ(found.offset, expected.offset)
                  << kernel_name << " " << haystack << " from " << from;
              ASSERT_EQ(found.which, expected.which) << kernel_name << " " << haystack;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tonecrate
