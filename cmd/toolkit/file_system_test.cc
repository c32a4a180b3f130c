/*
 * Runs whole-file reading, mapping, staged writing and directory creation against a fake system
 * held in memory, with limits and errors switched on through its fields. A test fills the fake
 * with files, sets the faults it wants, makes the call and compares the result or the exact error
 * message. It then asks the fake what is left over: open handles, mappings, temporary names,
 * directory entries. Results own what they hold, so the tests of mapping and staging close an
 * inner scope first and count the leftovers after it.
 */
#include "toolkit/file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/archive.h"
#include "support/fake_system_calls.h"

namespace toolkit {
namespace {

using testing::FakeSystemCalls;
using tonecrate::testing::Text;
using tonecrate::testing::View;

// Takes the wording from the C library at run time, so the expected messages need not spell out
// texts that differ between systems.
std::string Describe(int code) { return std::strerror(code); }

// A content whose bytes differ from position to position, so that a misplaced chunk shows.
std::string Pattern(std::size_t size) {
  std::string content(size, '\0');
  // Multiplying by 7 alone would repeat every 256 bytes, since the value wraps at 256. The second
  // term adds one every 251 positions and breaks that period: position 0 gives 0, while position
  // 256 gives 1792 + 1, which wraps to 1.
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  return content;
}

TEST(ReadWholeFileTest, ReadsEveryByteWhateverTheSystemHandsOver) {
  const std::string content = Pattern(100000);
  struct Row {
    const char* label;
    // Zero sets no limit. At 999 bytes a read, 100000 bytes take at least 101 reads: 100 full ones
    // give 99900, and one more brings the last 100.
    std::size_t max_chunk;
    bool interrupt;
    // Empty leaves the size as the fake has it. The values 10 and 0 are both far below the real
    // 100000 bytes, so a reader that stopped at the reported size would return too little.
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
    FakeSystemCalls system;
    system.AddFile("in.wad", content);
    system.max_read_chunk = row.max_chunk;
    system.interrupt_each_call = row.interrupt;
    system.reported_size = row.reported_size;
    system.report_regular = row.regular;
    const tonecrate::Result<InputFile> file = ReadWholeFile(system, "in.wad");
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(Text(file->bytes()), content);
    // Only a regular file has an identity to protect.
    EXPECT_EQ(file->identity().has_value(), row.regular);
    // `file` is still alive here, so this shows that the handle is closed before ReadWholeFile
    // returns and not when the result goes away.
    EXPECT_EQ(system.open_handles(), 0);
  }
}

TEST(ReadWholeFileTest, NamesTheFailedOperationAndThePath) {
  FakeSystemCalls system;
  system.AddDirectory("dir");
  system.AddFile("half.wad", Pattern(5000));
  // Its name is what "empty\0x" becomes when cut at the zero byte. If the path were handed on as a
  // C string, that row would open this file instead of failing with EINVAL.
  system.AddFile("empty", "");
  // The limit lies inside the 5000 bytes of half.wad, so that file opens and delivers data before
  // the read fails.
  system.read_error_after = 3000;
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
    const tonecrate::Result<InputFile> file = ReadWholeFile(system, row.path);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), row.message);
    ASSERT_NE(file.error().cause(), nullptr);
    // The cause holds the system's text alone, without operation and path. Searching from the end
    // finds the last ": ", which skips the one in "open : " of the empty path and leaves just the
    // description.
    EXPECT_EQ(file.error().cause()->message(), row.message.substr(row.message.rfind(": ") + 2));
    EXPECT_EQ(system.open_handles(), 0);
  }
}

// A file written to while it is read may have given some bytes from before and some from after.
TEST(ReadWholeFileTest, FailsOnAFileThatChangesWhileItIsRead) {
  FakeSystemCalls system;
  system.AddFile("in.VAGp", Pattern(10000));
  // At 4096 bytes a read, the 10000 bytes take at least three reads (4096, 4096 and 1808), so the
  // file is touched while data is still to come.
  system.max_read_chunk = 4096;
  system.on_read = [&] { system.Touch("in.VAGp"); };
  const tonecrate::Result<InputFile> file = ReadWholeFile(system, "in.VAGp");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message(), "read in.VAGp: file changed while it was being read");
  EXPECT_EQ(system.open_handles(), 0);
}

TEST(MapWholeFileTest, GuardsEveryMappingOrReadsTheFile) {
  FakeSystemCalls system;
  system.map_files = true;
  system.guard_slots = 1;
  system.AddFile("a", Pattern(1000));
  system.AddFile("b", Pattern(2000));
  {
    const tonecrate::Result<InputFile> a =
        MapWholeFile(system, "a", {"Error: a shrank\n", "Error: a shrank (error)\n"});
    // No slot is left for b: it is read into memory instead of mapped without a guard.
    const tonecrate::Result<InputFile> b =
        MapWholeFile(system, "b", {"Error: b shrank\n", "Error: b shrank (error)\n"});
    // Both calls have to succeed: running out of guards is no error for the caller, it only
    // changes how the bytes are held.
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->mapped());
    EXPECT_FALSE(b->mapped());
    EXPECT_EQ(Text(b->bytes()), Pattern(2000));
    // Lines are filed under the address where the mapped bytes start. Comparing the whole map also
    // shows that b left no entry behind.
    EXPECT_EQ(system.fault_lines,
              (std::map<const std::uint8_t*, SystemCalls::FaultLines>{
                  {a->bytes().data(), {"Error: a shrank\n", "Error: a shrank (error)\n"}}}));
    EXPECT_EQ(system.mappings, 1);
  }
  // Both files went out of scope at the brace above, which has to release the mapping and its
  // guard lines together.
  EXPECT_EQ(system.mappings, 0);
  EXPECT_TRUE(system.fault_lines.empty());
}

// An empty optional means no objection, so Commit goes ahead with the replacement.
const ReplaceCheck kReplaceAnything = [](const std::string&, const FileIdentity&) {
  return std::optional<tonecrate::Error>();
};
// The returned error is what Commit reports, unchanged: "out/a.VAGp is taken" for that path.
const ReplaceCheck kReplaceNothing = [](const std::string& path, const FileIdentity&) {
  return std::optional(tonecrate::Error(path + " is taken"));
};

// Files are staged unnamed where the file system has unnamed files, under a temporary name
// elsewhere; both ways give the same files and the same errors.
class StagedFileTest : public ::testing::TestWithParam<bool> {
 protected:
  // Set before the test body runs, and so before an OutputDirectory is opened on this system.
  void SetUp() override { system_.unnamed_files = GetParam(); }
  FakeSystemCalls system_;
};
INSTANTIATE_TEST_SUITE_P(UnnamedOrNamed, StagedFileTest, ::testing::Bool());

// The directory of `path` and its last part.
std::pair<std::string, std::string> Split(const std::string& path) {
  // `path` must hold a slash: "out/a.VAGp" gives "out" and "a.VAGp". Without one, `slash` is npos,
  // `slash + 1` wraps to 0 and both parts are the whole path.
  const std::size_t slash = path.rfind('/');
  return {path.substr(0, slash), path.substr(slash + 1)};
}

TEST_P(StagedFileTest, ReplacesWhatIsThereOnlyWhenCommitted) {
  const std::string content = Pattern(70001);
  const std::string old = "an older and longer content that must go away entirely";
  system_.AddDirectory("out");
  // A limit of 1 makes each byte a write of its own. With 4095, the 70001 bytes end in an uneven
  // piece: 17 full writes cover 69615 bytes and 386 remain.
  for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{4095}}) {
    SCOPED_TRACE(chunk);
    system_.max_write_chunk = chunk;
    system_.interrupt_each_call = true;
    // Puts the old content back, since the pass before has replaced it.
    system_.AddFile("out/a.VAGp", old);
    const std::vector<std::string> before = system_.List();
    {
      // Declared ahead of the staged file, so it is destroyed after it; both are gone before the
      // handles are counted below.
      const OutputDirectory out = OutputDirectory::Open(system_, "out");
      tonecrate::Result<StagedFile, StageFailure> staged =
          StagedFile::Stage(out, "a.VAGp", "out/a.VAGp", View(content));
      ASSERT_TRUE(staged);
      // Until the commit, the old file stands and the new one waits unseen, or under a name of
      // its own, marked for removal should the process end first.
      EXPECT_EQ(system_.Find("out/a.VAGp")->content, old);
      EXPECT_EQ(system_.List().size(), before.size() + (GetParam() ? 0 : 1));
      EXPECT_EQ(system_.temporaries.size(), GetParam() ? 0u : 1u);
      // Commit is called on an rvalue: it uses the staged file up, and `staged` is not touched
      // again.
      ASSERT_TRUE(std::move(staged).value().Commit(kReplaceAnything));
    }
    EXPECT_EQ(system_.Find("out/a.VAGp")->content, content);
    EXPECT_EQ(system_.List(), before);
    EXPECT_EQ(system_.open_handles(), 0);
    EXPECT_TRUE(system_.temporaries.empty());
  }
  // A free path takes the file without asking.
  const OutputDirectory out = OutputDirectory::Open(system_, "out");
  tonecrate::Result<StagedFile, StageFailure> fresh =
      StagedFile::Stage(out, "b.VAGp", "out/b.VAGp", View("b"));
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(std::move(fresh).value().Commit(kReplaceNothing));
  EXPECT_EQ(system_.Find("out/b.VAGp")->content, "b");
}

TEST_P(StagedFileTest, LeavesNothingBehindOnAnyFailure) {
  struct Row {
    const char* label;
    // A plain function pointer, so the lambdas capture nothing and act only on the fake they are
    // given.
    void (*inject)(FakeSystemCalls&);
    std::string path;
    std::string message;
    // Tells a failure to read the caller's bytes from a failure of the destination. It is compared
    // only when Stage itself fails.
    bool data_unreadable = false;
  };
  // Staging writes 1000 bytes, so a disk with room for 100 and data readable up to 500 both fail
  // partway through the write, when there is already something to clean up.
  const Row rows[] = {
      {"a full disk", [](FakeSystemCalls& s) { s.disk_space = 100; }, "out/a.VAGp",
       "write out/a.VAGp: " + Describe(ENOSPC)},
      {"a full disk and a failing close: the write is reported",
       [](FakeSystemCalls& s) { s.disk_space = 100, s.close_error = EIO; }, "out/a.VAGp",
       "write out/a.VAGp: " + Describe(ENOSPC)},
      {"a failing close after a good write", [](FakeSystemCalls& s) { s.close_error = EIO; },
       "out/a.VAGp", "close out/a.VAGp: " + Describe(EIO)},
      {"data that cannot be read", [](FakeSystemCalls& s) { s.unreadable_after = 500; },
       "out/a.VAGp", "write out/a.VAGp: " + Describe(EFAULT), true},
      {"a failing rename", [](FakeSystemCalls& s) { s.rename_error = EACCES; }, "out/a.VAGp",
       "rename out/a.VAGp: " + Describe(EACCES)},
      {"a directory at the path", [](FakeSystemCalls& s) { s.AddDirectory("out/dir.VAGp"); },
       "out/dir.VAGp", "rename out/dir.VAGp: " + Describe(EISDIR)},
      {"a file the process may not write",
       [](FakeSystemCalls& s) {
         s.AddFile("out/mine.VAGp", "old");
         s.SetReadOnly("out/mine.VAGp");
       },
       "out/mine.VAGp", "open out/mine.VAGp: " + PermissionDeniedError().description},
      {"a taken path that must be kept", [](FakeSystemCalls&) {}, "out/a.VAGp",
       "out/a.VAGp is taken"},
      {"a missing directory", [](FakeSystemCalls&) {}, "nowhere/a.VAGp",
       "open nowhere/a.VAGp: " + Describe(ENOENT)},
      {"a path under a plain file", [](FakeSystemCalls&) {}, "file/a.VAGp",
       "open file/a.VAGp: " + Describe(ENOTDIR)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FakeSystemCalls system;
    system.unnamed_files = GetParam();
    system.AddDirectory("out");
    system.AddFile("file", "x");
    system.AddFile("out/a.VAGp", "old");
    row.inject(system);
    // Taken after the fault is set up, because some rows add an entry of their own, such as
    // out/dir.VAGp, which must still be there at the end.
    const std::vector<std::string> before = system.List();
    std::optional<std::string> message;
    {
      const auto [directory, name] = Split(row.path);
      // Opening returns no error to check here: a missing directory comes out as a failure of the
      // steps below, under the path of the file.
      const OutputDirectory out = OutputDirectory::Open(system, directory);
      // The pattern is a temporary that ends with this statement, so the view is good only during
      // the call to Stage.
      tonecrate::Result<StagedFile, StageFailure> staged =
          StagedFile::Stage(out, name, row.path, View(Pattern(1000)));
      if (!staged) {
        message = staged.error().error.message();
        EXPECT_EQ(staged.error().data_unreadable, row.data_unreadable);
      } else if (const tonecrate::Status placed = std::move(staged).value().Commit(
                     std::string(row.label).starts_with("a taken") ? kReplaceNothing
                                                                   : kReplaceAnything);
                 !placed) {
        message = placed.error().message();
      }
    }
    // If staging and commit both succeeded, `message` is still empty and equals no row's text, so
    // an unexpected success fails here too.
    EXPECT_EQ(message, row.message);
    EXPECT_EQ(system.List(), before);
    EXPECT_EQ(system.Find("out/a.VAGp")->content, "old");
    EXPECT_EQ(system.open_handles(), 0);
    EXPECT_TRUE(system.temporaries.empty());
  }
}

TEST(CreateDirectoryTreeTest, CreatesEveryMissingParent) {
  // A relative path, one with a doubled and a trailing slash, and an absolute one below a
  // directory that exists. All three must give the same tree, seen from `base`.
  for (const std::string path : {"a/b/c", "a//b/c/", "/x/a/b/c"}) {
    SCOPED_TRACE(path);
    FakeSystemCalls system;
    system.AddDirectory("/x");
    ASSERT_TRUE(CreateDirectoryTree(system, path));
    const std::string base = path[0] == '/' ? "/x/" : "";
    for (const char* directory : {"a", "a/b", "a/b/c"}) {
      ASSERT_TRUE(system.Find(base + directory)) << directory;
      EXPECT_TRUE(system.Find(base + directory)->directory) << directory;
    }
  }
}

TEST(CreateDirectoryTreeTest, AcceptsAnExistingDirectoryOnly) {
  FakeSystemCalls system;
  system.AddDirectory("made-meanwhile");
  system.AddFile("plain", "x");
  EXPECT_TRUE(CreateDirectoryTree(system, "made-meanwhile"));
  const tonecrate::Status over_file = CreateDirectoryTree(system, "plain");
  ASSERT_FALSE(over_file);
  EXPECT_EQ(over_file.error().message(), "mkdir plain: " + Describe(EEXIST));
  const tonecrate::Status under_file = CreateDirectoryTree(system, "plain/sub/dir");
  ASSERT_FALSE(under_file);
  // The error names the path as it was asked for, although it is "plain" that stands in the way.
  EXPECT_EQ(under_file.error().message(), "mkdir plain/sub/dir: " + Describe(ENOTDIR));
  // Set last, as the checks above depend on the errors that the fake's own files cause.
  system.mkdir_error = EACCES;
  const tonecrate::Status denied = CreateDirectoryTree(system, "new");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().message(), "mkdir new: " + Describe(EACCES));
}

}  // namespace
}  // namespace toolkit
