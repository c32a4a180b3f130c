/*
 * Drives StagedFile and CreateDirectoryTree against an in-memory file system that can be told to
 * fail at a chosen step. The staging tests go through the same path: an OutputDirectory is opened
 * with a shared owner, Stage writes the content, and Commit moves it to its final path if a
 * ReplaceCheck lets it. Afterwards they compare the listing, the open handles and the registered
 * temporaries with what stood before. The directory tests check which directories appear and how
 * an error is worded.
 */
#include "cli/staged_file.h"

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

// Expected messages take their text from strerror, as its wording differs between platforms.
std::string Describe(int code) { return std::strerror(code); }

// Has to stand before kOwner: objects of one file are initialized in the order they are declared,
// and kOwner is built from this one.
platform::testing::FakeProcess test_process;
const TemporaryOwner kOwner{"wadcarve", test_process};

// An empty optional is consent to the replacement; an Error in it refuses, and its message is what
// Commit reports.
const ReplaceCheck kReplaceAnything = [](const std::string&, const platform::FileIdentity&) {
  return std::optional<tonecrate::Error>();
};
const ReplaceCheck kReplaceNothing = [](const std::string& path, const platform::FileIdentity&) {
  return std::optional(tonecrate::Error(path + " is taken"));
};

// Files are staged unnamed where the file system has unnamed files, under a temporary name
// elsewhere; both ways give the same files and the same errors.
class StagedFileTest : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter decides whether the fake offers unnamed files, so each TEST_P body runs once for
  // either way of staging.
  void SetUp() override { files_.unnamed_files = GetParam(); }
  FakeFileSystem files_;
};
INSTANTIATE_TEST_SUITE_P(UnnamedOrNamed, StagedFileTest, ::testing::Bool());

// The directory of `path` and its last part.
std::pair<std::string, std::string> Split(const std::string& path) {
  // The path must hold a slash: "out/a.VAGp" gives "out" and "a.VAGp". Without one, rfind gives
  // npos, npos + 1 wraps to 0, and both parts would be the whole path.
  const std::size_t slash = path.rfind('/');
  return {path.substr(0, slash), path.substr(slash + 1)};
}

TEST_P(StagedFileTest, ReplacesWhatIsThereOnlyWhenCommitted) {
  // 70001 is 17 * 4095 + 386, so the largest chunk below does not divide the content evenly and a
  // shorter piece is left at the end.
  const std::string content = Pattern(70001);
  const std::string old = "an older and longer content that must go away entirely";
  files_.AddDirectory("out");
  for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{4095}}) {
    SCOPED_TRACE(chunk);
    files_.max_write_chunk = chunk;
    files_.interrupt_each_call = true;
    // Puts the old content back, since the round before has replaced it.
    files_.AddFile("out/a.VAGp", old);
    // Taken with the old file in place, so the same list must come back after the commit: one name
    // replaced, none added.
    const std::vector<std::string> before = files_.List();
    {
      // The directory and the staged file live in this inner block, so both are destroyed before
      // the handles and temporaries are counted.
      const OutputDirectory out(files_, "out", kOwner);
      tonecrate::Result<StagedFile, StageFailure> staged =
          StagedFile::Stage(out, "a.VAGp", "out/a.VAGp", View(content));
      ASSERT_TRUE(staged);
      // Until the commit, the old file stands and the new one waits unseen, or under a name of
      // its own, marked for removal should the process end first.
      EXPECT_EQ(files_.Find("out/a.VAGp")->content, old);
      EXPECT_EQ(files_.List().size(), before.size() + (GetParam() ? 0 : 1));
      EXPECT_EQ(files_.temporaries.size(), GetParam() ? 0u : 1u);
      ASSERT_TRUE(std::move(staged).value().Commit(kReplaceAnything));
    }
    EXPECT_EQ(files_.Find("out/a.VAGp")->content, content);
    EXPECT_EQ(files_.List(), before);
    EXPECT_EQ(files_.open_handles(), 0);
    EXPECT_TRUE(files_.temporaries.empty());
  }
  // A free path takes the file without asking.
  const OutputDirectory out(files_, "out", kOwner);
  // The check given to this commit refuses whatever it is asked about, so success shows that its
  // refusal did not count for a free path.
  tonecrate::Result<StagedFile, StageFailure> fresh =
      StagedFile::Stage(out, "b.VAGp", "out/b.VAGp", View("b"));
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(std::move(fresh).value().Commit(kReplaceNothing));
  EXPECT_EQ(files_.Find("out/b.VAGp")->content, "b");
}

TEST_P(StagedFileTest, LeavesNothingBehindOnAnyFailure) {
  // One failure to provoke. `inject` changes a fresh file system before staging, and `message` is
  // the complete text expected from whichever of Stage and Commit fails.
  struct Row {
    const char* label;
    void (*inject)(FakeFileSystem&);
    std::string path;
    std::string message;
    bool data_unreadable = false;
  };
  const Row rows[] = {
      {"a full disk", [](FakeFileSystem& s) { s.disk_space = 100; }, "out/a.VAGp",
       "write out/a.VAGp: " + Describe(ENOSPC)},
      {"a full disk and a failing close: the write is reported",
       [](FakeFileSystem& s) { s.disk_space = 100, s.close_error = EIO; }, "out/a.VAGp",
       "write out/a.VAGp: " + Describe(ENOSPC)},
      {"a failing close after a good write", [](FakeFileSystem& s) { s.close_error = EIO; },
       "out/a.VAGp", "close out/a.VAGp: " + Describe(EIO)},
      {"data that cannot be read", [](FakeFileSystem& s) { s.unreadable_after = 500; },
       "out/a.VAGp", "write out/a.VAGp: " + Describe(EFAULT), true},
      {"a failing rename", [](FakeFileSystem& s) { s.rename_error = EACCES; }, "out/a.VAGp",
       "rename out/a.VAGp: " + Describe(EACCES)},
      {"a directory at the path", [](FakeFileSystem& s) { s.AddDirectory("out/dir.VAGp"); },
       "out/dir.VAGp", "rename out/dir.VAGp: " + Describe(EISDIR)},
      {"a file the process may not write",
       [](FakeFileSystem& s) {
         // Added by the injection, so this file is already in the listing that the end state is
         // compared with.
         s.AddFile("out/mine.VAGp", "old");
         s.SetReadOnly("out/mine.VAGp");
       },
       "out/mine.VAGp", "open out/mine.VAGp: " + platform::PermissionDeniedError().description},
      {"a taken path that must be kept", [](FakeFileSystem&) {}, "out/a.VAGp",
       "out/a.VAGp is taken"},
      {"a missing directory", [](FakeFileSystem&) {}, "nowhere/a.VAGp",
       "open nowhere/a.VAGp: " + Describe(ENOENT)},
      {"a path under a plain file", [](FakeFileSystem&) {}, "file/a.VAGp",
       "open file/a.VAGp: " + Describe(ENOTDIR)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FakeFileSystem files;
    // Each row builds its own file system, so the fixture's is not used and the parameter has to
    // be applied again.
    files.unnamed_files = GetParam();
    files.AddDirectory("out");
    files.AddFile("file", "x");
    files.AddFile("out/a.VAGp", "old");
    // Must run before the listing is taken, or the entries some rows add would look like
    // leftovers.
    row.inject(files);
    const std::vector<std::string> before = files.List();
    std::optional<std::string> message;
    {
      const auto [directory, name] = Split(row.path);
      const OutputDirectory out(files, directory, kOwner);
      // The 1000 bytes exceed both injected limits, 100 of disk space and 500 readable, so those
      // rows fail partway through. The string is a temporary that ends with this statement, so
      // Stage has to be done with it on return.
      tonecrate::Result<StagedFile, StageFailure> staged =
          StagedFile::Stage(out, name, row.path, View(Pattern(1000)));
      if (!staged) {
        message = staged.error().error.message();
        // Only a failure to stage says whether the data was at fault; a failed Commit gives a
        // plain error.
        EXPECT_EQ(staged.error().data_unreadable, row.data_unreadable);
      } else if (const tonecrate::Status placed = std::move(staged).value().Commit(
                     std::string(row.label).starts_with("a taken") ? kReplaceNothing
                                                                   : kReplaceAnything);
                 !placed) {
        message = placed.error().message();
      }
    }
    // An empty optional differs from any string, so a row that unexpectedly succeeds fails here.
    EXPECT_EQ(message, row.message);
    EXPECT_EQ(files.List(), before);
    EXPECT_EQ(files.Find("out/a.VAGp")->content, "old");
    EXPECT_EQ(files.open_handles(), 0);
    EXPECT_TRUE(files.temporaries.empty());
  }
}

TEST(CreateDirectoryTreeTest, CreatesEveryMissingParent) {
  // The second path has a doubled and a trailing slash, which must not produce directories of
  // their own; the third is absolute and starts in a directory that exists.
  for (const std::string path : {"a/b/c", "a//b/c/", "/x/a/b/c"}) {
    SCOPED_TRACE(path);
    FakeFileSystem files;
    files.AddDirectory("/x");
    ASSERT_TRUE(CreateDirectoryTree(files, path));
    const std::string base = path[0] == '/' ? "/x/" : "";
    for (const char* directory : {"a", "a/b", "a/b/c"}) {
      ASSERT_TRUE(files.Find(base + directory)) << directory;
      EXPECT_TRUE(files.Find(base + directory)->directory) << directory;
    }
  }
}

TEST(CreateDirectoryTreeTest, AcceptsAnExistingDirectoryOnly) {
  FakeFileSystem files;
  files.AddDirectory("made-meanwhile");
  files.AddFile("plain", "x");
  EXPECT_TRUE(CreateDirectoryTree(files, "made-meanwhile"));
  // The same call that accepts an existing directory must report EEXIST for a file.
  const tonecrate::Status over_file = CreateDirectoryTree(files, "plain");
  ASSERT_FALSE(over_file);
  EXPECT_EQ(over_file.error().message(), "mkdir plain: " + Describe(EEXIST));
  // The error names the whole path asked for, not the parent at which the creation stopped.
  const tonecrate::Status under_file = CreateDirectoryTree(files, "plain/sub/dir");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().message(), "mkdir plain/sub/dir: " + Describe(ENOTDIR));
  // Set last, so that the errors above come from the paths alone.
  files.mkdir_error = EACCES;
  const tonecrate::Status denied = CreateDirectoryTree(files, "new");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().message(), "mkdir new: " + Describe(EACCES));
}

}  // namespace
}  // namespace cli
