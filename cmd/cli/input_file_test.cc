#include "cli/input_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/archive.h"
#include "support/fake_system.h"
#include "support/synthetic_vag.h"

namespace cli {
namespace {

using platform::testing::FakeFileSystem;
using tonecrate::testing::Pattern;
using tonecrate::testing::Text;
using tonecrate::testing::View;

// Expected messages take the system's own wording, so they hold on platforms that word an error
// differently.
std::string Describe(int code) { return std::strerror(code); }

TEST(ReadWholeFileTest, ReadsEveryByteWhateverTheSystemHandsOver) {
  const std::string content = Pattern(100000);
  struct Row {
    const char* label;
    std::size_t max_chunk;
    bool interrupt;
    std::optional<std::uint64_t> reported_size;
    bool regular;
  };
  // With a reported size of 10, the first 10 bytes fill the buffer, a probe finds more, and the
  // capacity goes to 65536 and then 131072 to hold the 100000 bytes.
  const Row rows[] = {
      {"in one go", 0, false, {}, true},
      {"in short reads, each interrupted first", 999, true, {}, true},
      {"a file larger than its reported size", 0, false, 10, true},
      {"a file with no size, like a pipe", 4096, false, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FakeFileSystem files;
    files.AddFile("in.wad", content);
    files.max_read_chunk = row.max_chunk;
    files.interrupt_each_call = row.interrupt;
    files.reported_size = row.reported_size;
    files.report_regular = row.regular;
    const tonecrate::Result<InputFile> file = ReadWholeFile(files, "in.wad");
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(Text(file->bytes()), content);
    // Only a regular file has an identity to protect.
    EXPECT_EQ(file->identity().has_value(), row.regular);
    EXPECT_EQ(files.open_handles(), 0);
  }
}

// A stream is read no further than the file it carries can reach, and no further than the
// memory a stream may take: an endless one fails with a line, before the machine runs short. A
// regular file is read whole whatever the bound.
TEST(ReadWholeFileTest, ReadsAStreamOnlyAsFarAsItsBound) {
  const std::string vag =
      Text(tonecrate::testing::MakeVagFile("S", 22050, std::vector<std::uint8_t>(10000, 0)));
  const struct {
    const char* label;
    std::string content;
    bool regular;
    std::optional<std::size_t> read;  // or the failure
  } rows[] = {
      {"a VAG file, then more", vag + Pattern(50000), false, vag.size()},
      {"a VAG file, then more, from a file", vag + Pattern(50000), true, vag.size() + 50000},
      {"no VAG file", Pattern(50000), false, 48},
      {"a VAG header cut short", vag.substr(0, 30), false, 30},
      {"endless", std::string(300000, '\0'), false, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    FakeFileSystem files;
    files.AddFile("in", row.content);
    files.report_regular = row.regular;
    files.memory_for_streams = 200000;
    // The VAG bound for all but the endless stream, which has none but the memory's.
    const tonecrate::Result<InputFile> file =
        ReadWholeFile(files, "in", row.read ? VagFileBound() : StreamBound{});
    if (!row.read) {
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error().message(),
                "read in: more than 0 MiB come from it, more than this machine's memory takes of "
                "a stream read whole: give it as a file");
      continue;
    }
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(Text(file->bytes()), row.content.substr(0, *row.read));
  }
}

TEST(ReadWholeFileTest, NamesTheFailedOperationAndThePath) {
  FakeFileSystem files;
  files.AddDirectory("dir");
  files.AddFile("half.wad", Pattern(5000));
  // The path with an embedded NUL starts with this file's name: cut short at the NUL, it would
  // open this file instead of failing with EINVAL.
  files.AddFile("empty", "");
  files.read_error_after = 3000;
  struct Row {
    std::string path;
    std::string message;
  };
  const Row rows[] = {
      {"missing.wad", "open missing.wad: " + Describe(ENOENT)},
      {"", "open : " + Describe(ENOENT)},
      {"dir", "read dir: " + Describe(EISDIR)},
      {"half.wad", "read half.wad: " + Describe(EIO)},
      {std::string("empty\0x", 7), "open " + std::string("empty\0x", 7) + ": " + Describe(EINVAL)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const tonecrate::Result<InputFile> file = ReadWholeFile(files, row.path);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), row.message);
    ASSERT_NE(file.error().cause(), nullptr);
    // The cause is the text after the last ": ", so "open : " with an empty path still splits
    // correctly.
    EXPECT_EQ(file.error().cause()->message(), row.message.substr(row.message.rfind(": ") + 2));
    EXPECT_EQ(files.open_handles(), 0);
  }
}

// A file written to while it is read may have given some bytes from before and some from after.
TEST(ReadWholeFileTest, FailsOnAFileThatChangesWhileItIsRead) {
  FakeFileSystem files;
  files.AddFile("in.VAGp", Pattern(10000));
  files.max_read_chunk = 4096;
  // Every read succeeds here; the failure comes from inspecting the file again after the last one
  // and finding it different from before the first.
  files.on_read = [&] { files.Touch("in.VAGp"); };
  const tonecrate::Result<InputFile> file = ReadWholeFile(files, "in.VAGp");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message(), "read in.VAGp: file changed while it was being read");
  EXPECT_EQ(files.open_handles(), 0);
}

TEST(MapWholeFileTest, GuardsEveryMappingOrReadsTheFile) {
  FakeFileSystem files;
  files.map_files = true;
  files.guard_slots = 1;
  files.AddFile("a", Pattern(1000));
  files.AddFile("b", Pattern(2000));
  {
    const tonecrate::Result<InputFile> a =
        MapWholeFile(files, "a", {"Error: a shrank\n", "Error: a shrank (error)\n"});
    // No slot is left for b: it is read into memory instead of mapped without a guard.
    const tonecrate::Result<InputFile> b =
        MapWholeFile(files, "b", {"Error: b shrank\n", "Error: b shrank (error)\n"});
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->mapped());
    EXPECT_FALSE(b->mapped());
    EXPECT_EQ(Text(b->bytes()), Pattern(2000));
    EXPECT_EQ(files.fault_lines,
              (std::map<const std::uint8_t*, platform::InputFiles::FaultLines>{
                  {a->bytes().data(), {"Error: a shrank\n", "Error: a shrank (error)\n"}}}));
    EXPECT_EQ(files.mappings, 1);
  }
  EXPECT_EQ(files.mappings, 0);
  EXPECT_TRUE(files.fault_lines.empty());
}

}  // namespace
}  // namespace cli
