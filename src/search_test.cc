#include "search.h"

#include <gtest/gtest.h>

#include <string>

#include "wad_builder.h"

namespace tonecrate {
namespace {

using wadcarve::testing::View;

TEST(FindFirstTest, FindsTheFirstOccurrenceAtOrAfterTheStart) {
  struct Row {
    std::string haystack;
    std::uint64_t from;
    std::string needle;
    std::int64_t expected;
  };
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

}  // namespace
}  // namespace tonecrate
