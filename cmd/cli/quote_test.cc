#include "cli/quote.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

struct Row {
  std::string text;
  std::string shown;
};

TEST(QuoteTest, EscapesWhatCannotBeShown) {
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
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},  // private use
      // Non-characters: U+FDD0, U+FFFE and the last code point of plane 2.
      {"\xef\xb7\x90\xef\xbf\xbe\xf0\xaf\xbf\xbf", R"("\ufdd0\ufffe\U0002ffff")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    EXPECT_EQ(Quote(row.text), row.shown);
  }
}

TEST(EscapeForTerminalTest, EscapesControlsFormatCharactersAndBytesThatAreNotUtf8) {
  const Row rows[] = {
      {"plain AMBIENT1 caf\xc3\xa9 \xe2\x82\xac", "plain AMBIENT1 caf\xc3\xa9 \xe2\x82\xac"},
      {"\x1b]0;owned\x07name\nnext", R"(\x1b]0;owned\x07name\x0anext)"},
      {std::string("a\0b\x7f", 4), R"(a\x00b\x7f)"},
      {"\xc2\x9b"
       "31m",
       R"(\xc2\x9b31m)"},                   // a C1 control in UTF-8
      {"\x9b\xff\xc3", R"(\x9b\xff\xc3)"},  // bytes that are not UTF-8
      {"back\\slash \"quotes\"", "back\\slash \"quotes\""},
      // Format characters: they reorder or hide the text around them.
      {"abc\xe2\x80\xae"
       "txt.exe",
       R"(abc\u{202E}txt.exe)"},  // right-to-left override
      {"a\xe2\x80\x8b\xe2\x81\xa6"
       "b\xef\xbb\xbf",
       R"(a\u{200B}\u{2066}b\u{FEFF})"},
      {"line\xe2\x80\xa8para\xe2\x80\xa9", R"(line\u{2028}para\u{2029})"},
      {"soft\xc2\xad"
       "hyphen \xf3\xa0\x80\x81tag",
       R"(soft\u{00AD}hyphen \u{E0001}tag)"},
      // Other characters beyond ASCII stay, the no-break space among them.
      {"\xc2\xa0\xe2\x80\x89\xe3\x80\x80", "\xc2\xa0\xe2\x80\x89\xe3\x80\x80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    EXPECT_EQ(EscapeForTerminal(row.text), row.shown);
  }
}

}  // namespace
}  // namespace cli
