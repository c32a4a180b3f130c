/*
 * Checks the temporary file names in both directions, then the cleanup built on them, using a fake
 * file system and a fake process so that which runs are alive is set by the test. The first test
 * feeds the parser names that mostly differ from a valid one in a single detail; the second lists
 * what remains in a directory after the cleanup.
 */
#include "cli/output_directory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fake_system.h"

namespace cli {
namespace {

using platform::testing::FakeFileSystem;
using platform::testing::FakeProcess;

TEST(TemporaryFileNameTest, TellsOursAndWhoseFromEveryOtherName) {
  FakeProcess process;
  process.id = 1234;
  // The leading zero of the random number must survive, or the name would have 15 digits and not
  // be recognised.
  const std::string made = TemporaryFileName({"vag2wav", process}, 0x0123456789abcdefull);
  EXPECT_EQ(made, ".vag2wav-1234-0123456789abcdef.tmp");
  EXPECT_EQ(TemporaryFileProcess(made), 1234u);
  const struct {
    const char* name;
    std::optional<std::uint64_t> process;
  } rows[] = {
      {".wadcarve-1-ffffffffffffffff.tmp", 1},
      {".wadpatch-99999999-0000000000000000.tmp", 99999999},
      {".wav2vag-7-0123456789abcdef.tmp", 7},
      {".tmp-0123456789abcdef", std::nullopt},  // another program's
      {".sox-7-0123456789abcdef.tmp", std::nullopt},
      {".vag2wav-7-0123456789ABCDEF.tmp", std::nullopt},
      {".vag2wav-7-0123456789abcde.tmp", std::nullopt},
      {".vag2wav--0123456789abcdef.tmp", std::nullopt},
      {".vag2wav-7x-0123456789abcdef.tmp", std::nullopt},
      {".wadcarve-014115-0123456789abcdef.tmp", std::nullopt},  // no run writes a leading 0
      {".wadcarve-0-0123456789abcdef.tmp", std::nullopt},
      {".vag2wav-7-0123456789abcdef.tmp~", std::nullopt},
      {"vag2wav-7-0123456789abcdef.tmp", std::nullopt},
      {"BEEP-440.wav", std::nullopt},
  };
  for (const auto& row : rows) {
    // Names the row in a failure, since the rows share one expectation.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TemporaryFileProcess(row.name), row.process);
  }
}

// What dead runs of ours left goes, and nothing else: not a living run's file, not another
// program's, not a directory.
TEST(OutputDirectoryTest, RemovesWhatDeadRunsOfOursLeft) {
  FakeFileSystem files;
  FakeProcess process;
  // Of the other processes only 77 is alive, so the files of 66 count as left behind.
  process.others_running = {77};
  files.AddDirectory("out");
  files.AddFile("out/.wadcarve-66-0123456789abcdef.tmp", "dead");
  files.AddFile("out/.vag2wav-66-fedcba9876543210.tmp", "dead too");
  files.AddFile("out/.wadcarve-77-0123456789abcdef.tmp", "still being written");
  // The fake process keeps its default number here, which this name has to match.
  files.AddFile("out/.wadcarve-4000-0123456789abcdef.tmp", "this process's own");
  files.AddFile("out/.tmp-0123456789abcdef", "someone else's");
  // Its name and dead process would qualify it for removal; only being a directory saves it.
  files.AddDirectory("out/.wav2vag-66-0123456789abcdef.tmp");
  files.AddFile("out/BEEP-440.VAGp", "a sound");
  const OutputDirectory out(files, "out", {"wadcarve", process});
  out.RemoveDeadRunsFiles();
  // The two files of process 66 are the only entries gone; directories are listed with a trailing
  // slash.
  EXPECT_EQ(files.List(), (std::vector<std::string>{
                              "out/",
                              "out/.tmp-0123456789abcdef",
                              "out/.wadcarve-4000-0123456789abcdef.tmp",
                              "out/.wadcarve-77-0123456789abcdef.tmp",
                              "out/.wav2vag-66-0123456789abcdef.tmp/",
                              "out/BEEP-440.VAGp",
                          }));
}

}  // namespace
}  // namespace cli
