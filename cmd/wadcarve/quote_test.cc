/*
 * Checks Quote against a table of inputs and exact outputs: plain and escaped ASCII, printable
 * UTF-8, malformed bytes and hidden characters.
 */
#include "quote.h"

#include <gtest/gtest.h>

namespace wadcarve {
namespace {

TEST(QuoteTest, EscapesWhatCannotBeShown) {
  struct Row {
    std::string text;
    std::string quoted;
  };
  // The row with the NUL passes its length explicitly, because a string built from the bare
  // literal would end at that NUL.
  const Row rows[] = {
      {"", R"("")"},
      {"plain text 123", R"("plain text 123")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\""},
      {"\xff\xc3", R"("\xff\xc3")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},          // an overlong "/" is no character
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // a surrogate is no character
      {"\xc2\xa0\xc2\x85\xe2\x80\x8b", R"("\u00a0\u0085\u200b")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
  };
  for (const Row& row : rows) {
    // Names the failing row, since the rows share one expectation.
    SCOPED_TRACE(row.quoted);
    EXPECT_EQ(Quote(row.text), row.quoted);
  }
}

}  // namespace
}  // namespace wadcarve
