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

namespace cli {
namespace {

using platform::testing::FakeFileSystem;
using tonecrate::testing::Pattern;
using tonecrate::testing::Text;
using tonecrate::testing::View;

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

TEST(ReadWholeFileTest, NamesTheFailedOperationAndThePath) {
  FakeFileSystem files;
  files.AddDirectory("dir");
  files.AddFile("half.wad", Pattern(5000));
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
    EXPECT_EQ(file.error().cause()->message(), row.message.substr(row.message.rfind(": ") + 2));
    EXPECT_EQ(files.open_handles(), 0);
  }
}

// A file written to while it is read may have given some bytes from before and some from after.
TEST(ReadWholeFileTest, FailsOnAFileThatChangesWhileItIsRead) {
  FakeFileSystem files;
  files.AddFile("in.VAGp", Pattern(10000));
  files.max_read_chunk = 4096;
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
