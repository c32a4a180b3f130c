/*
 * Checks the file name rules with two tables: one gives each name's expected problem under the
 * POSIX and the Windows rules, the other the exact refusal text for a name in an archive. Both
 * loops trace the row's name, so a failed expectation tells which row it came from.
 */
#include "cli/file_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace cli {
namespace {

TEST(FindFileNameProblemTest, AppliesEachSystemsRules) {
  using enum FileNameProblem;
  struct Row {
    // A std::string rather than a C string, so that a row can hold a NUL byte: "a\0b.VAGp" is
    // given its length, 8, and would otherwise end after "a".
    std::string name;
    // An empty optional means that the name is accepted.
    std::optional<FileNameProblem> posix;
    std::optional<FileNameProblem> windows;
  };
  // Near misses pin the edges of the device match. The superscript in "COM\xc2\xb9" and the accent
  // in "COM\xc2\xb4" share their first byte, so the second one decides; "nul.wave.VAGp" shows that
  // the base ends at the first dot, not the last.
  const Row rows[] = {
      {"AMBIENT1.VAGp", {}, {}},
      {"caf\xc3\xa9 \xe2\x82\xac.VAGp", {}, {}},
      {"../x.VAGp", kSeparator, kSeparator},
      {"a\\b.VAGp", kSeparator, kSeparator},
      {"/abs.VAGp", kSeparator, kSeparator},
      // Left for the system to refuse, on either system.
      {std::string("a\0b.VAGp", 8), {}, {}},
      {"caf\xe9.VAGp", {}, {}},
      // What Windows would read as something else.
      {"abc:defg.VAGp", {}, kReservedByWindows},
      {"what?.VAGp", {}, kReservedByWindows},
      {"star*.VAGp", {}, kReservedByWindows},
      {"say\"hi\".VAGp", {}, kReservedByWindows},
      {"less<.VAGp", {}, kReservedByWindows},
      {"more>.VAGp", {}, kReservedByWindows},
      {"pipe|.VAGp", {}, kReservedByWindows},
      {"ctl\x01.VAGp", {}, kReservedByWindows},
      {"tab\t.VAGp", {}, kReservedByWindows},
      {"NUL.VAGp", {}, kReservedByWindows},
      {"nul.wave.VAGp", {}, kReservedByWindows},
      {"con  .VAGp", {}, kReservedByWindows},
      {"Aux.VAGp", {}, kReservedByWindows},
      {"prn.VAGp", {}, kReservedByWindows},
      {"COM1.VAGp", {}, kReservedByWindows},
      {"lpt9.VAGp", {}, kReservedByWindows},
      {"com0.VAGp", {}, kReservedByWindows},
      {"COM\xc2\xb9.VAGp", {}, kReservedByWindows},
      {"LPT\xc2\xb3.VAGp", {}, kReservedByWindows},
      {"CONIN$.VAGp", {}, kReservedByWindows},
      {"conout$.VAGp", {}, kReservedByWindows},
      {"CONOUT$", {}, kReservedByWindows},
      {"Clock$.x.VAGp", {}, kReservedByWindows},
      // Names that only look like devices.
      {"CONSOLE.VAGp", {}, {}},
      {"COM10.VAGp", {}, {}},
      {"COM\xc2\xb4.VAGp", {}, {}},
      {"LPT.VAGp", {}, {}},
      {"NUL-1.VAGp", {}, {}},
      {"xNUL.VAGp", {}, {}},
      {"CLOCK.VAGp", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FindFileNameProblem(row.name, FileNameRules::kPosix), row.posix);
    EXPECT_EQ(FindFileNameProblem(row.name, FileNameRules::kWindows), row.windows);
  }
}

// What keeps a name out of a .zip, the name escaped as the page's list shows it.
TEST(ArchivedFileNameRefusalTest, NamesTheNameAsTheListShowsIt) {
  // The literal with \xae is split before "bc" because a hex escape takes every hex digit that
  // follows. The raw strings hold the escapes as visible characters, such as a backslash and "x00"
  // for the NUL byte.
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"BEEP-440", std::nullopt},
      {"\xc3\xa9t\xc3\xa9", std::nullopt},
      {"SND/HALF", R"(name "SND/HALF" holds a path separator)"},
      {"a\xe2\x80\xae"
       "bc/d",
       R"(name "a\u{202E}bc/d" holds a path separator)"},
      {"<u>UNDER", R"(name "<u>UNDER" cannot be a file name on Windows)"},
      {std::string("A\0B", 3), R"(name "A\x00B" holds a NUL byte)"},
      {"\xff\xfe", R"(name "\xff\xfe" is no UTF-8 text)"},
  };
  for (const auto& [name, refusal] : rows) {
    SCOPED_TRACE(name);
    // The extension is passed apart and takes part in the checks, but the expected texts quote the
    // name without it.
    EXPECT_EQ(ArchivedFileNameRefusal(name, ".VAGp"), refusal);
  }
}

}  // namespace
}  // namespace cli
