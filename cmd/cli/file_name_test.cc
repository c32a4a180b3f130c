/*
 * Checks FindFileNameProblem with a table of names, each with the result expected under the POSIX
 * and the Windows rules. Both rule sets are passed explicitly, so every row is tested in full
 * whichever system runs the test.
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
    // An owning string, so that a name with a NUL byte inside can be given with its length and is
    // not cut short there.
    std::string name;
    std::optional<FileNameProblem> posix;
    std::optional<FileNameProblem> windows;
  };
  // An empty {} expects no problem. Separators give the same result in both columns because they
  // are looked for before the rules are considered. For devices only the part before the first dot
  // counts, less its trailing spaces: "con  .VAGp" is compared as "con" and "nul.wave.VAGp" as
  // "nul". "COM10" passes since "10" is not a single digit.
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
    // Names the row in a failure's output, as the expectations below are shared by the whole
    // table.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FindFileNameProblem(row.name, FileNameRules::kPosix), row.posix);
    EXPECT_EQ(FindFileNameProblem(row.name, FileNameRules::kWindows), row.windows);
  }
}

}  // namespace
}  // namespace cli
