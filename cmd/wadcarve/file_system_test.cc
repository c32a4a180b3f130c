/*
 * Checks whole-file reads, whole-file writes and directory creation against a fake system whose
 * fields cap the chunk size, interrupt calls or inject errors. The tests set those fields, call
 * one function and compare the content or the exact error message. The read and write tests also
 * expect open_handles() to be back at zero, so a return path that skips the close fails them.
 */
#include "file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "fake_system_calls.h"
#include "wad_builder.h"

namespace wadcarve {
namespace {

using testing::FakeSystemCalls;
using testing::View;

std::string Text(tonecrate::ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string Describe(int code) { return std::strerror(code); }

// A content whose bytes differ from position to position, so that a misplaced chunk shows.
std::string Pattern(std::size_t size) {
  std::string content(size, '\0');
  // i * 7 alone repeats every 256 bytes; i / 251 shifts each later block. Position 0 gives 0 and
  // position 256 gives 1792 + 1, which is 1 as a byte, so two swapped 256-byte blocks would show.
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  return content;
}

TEST(ReadWholeFileTest, ReadsEveryByteWhateverTheSystemHandsOver) {
  const std::string content = Pattern(100000);
  struct Row {
    const char* label;
    std::size_t max_chunk;
    bool interrupt;
    std::optional<std::uint64_t> reported_size;
    bool regular;
  };
  // The rows reach the different paths through ReadToEnd. With 10 bytes reported, the buffer fills
  // at once, the 4096-byte probe finds more, and the capacity goes from 10 to 65536 and then to
  // 131072. With the exact size, the probe reads nothing and ends the loop.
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
    EXPECT_EQ(system.open_handles(), 0);
  }
}

TEST(ReadWholeFileTest, NamesTheFailedOperationAndThePath) {
  FakeSystemCalls system;
  system.AddDirectory("dir");
  system.AddFile("half.wad", Pattern(5000));
  // This file exists so that a path cut at its NUL byte would open it and succeed. The row's
  // length of 7 counts "empty", the NUL and the "x".
  system.AddFile("empty", "");
  // Less than the 5000 bytes of half.wad, so the error comes after some data has been read; the
  // part already read must not be returned as the whole file.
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
    // The cause is the text after the last ": ", which holds as long as the system's description
    // has no ": " of its own.
    EXPECT_EQ(file.error().cause()->message(), row.message.substr(row.message.rfind(": ") + 2));
    EXPECT_EQ(system.open_handles(), 0);
  }
}

TEST(WriteWholeFileTest, WritesEveryByteThroughShortAndInterruptedWrites) {
  const std::string content = Pattern(70001);
  // Zero has to mean no cap here, since a write that takes nothing ends in "short write". With
  // 4095, the 70001 bytes need 17 full writes and one of 386.
  for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{4095}}) {
    SCOPED_TRACE(chunk);
    FakeSystemCalls system;
    system.max_write_chunk = chunk;
    system.interrupt_each_call = true;
    system.AddFile("out.VAGp", "an older and longer content that must go away entirely");
    ASSERT_TRUE(WriteWholeFile(system, "out.VAGp", View(content)));
    EXPECT_EQ(system.Find("out.VAGp")->content, content);
    EXPECT_EQ(system.open_handles(), 0);
  }
}

TEST(WriteWholeFileTest, ReportsEveryFailure) {
  struct Row {
    const char* label;
    std::optional<std::size_t> disk_space;
    std::optional<int> close_error;
    std::string path;
    std::string message;
  };
  const Row rows[] = {
      {"a full disk", 100, {}, "out/a.VAGp", "write out/a.VAGp: " + Describe(ENOSPC)},
      {"a full disk and a failing close: the write is reported", 100, EIO, "out/a.VAGp",
       "write out/a.VAGp: " + Describe(ENOSPC)},
      {"a failing close after a good write",
       {},
       EIO,
       "out/a.VAGp",
       "close out/a.VAGp: " + Describe(EIO)},
      {"a missing directory", {}, {}, "nowhere/a.VAGp", "open nowhere/a.VAGp: " + Describe(ENOENT)},
      {"a path under a plain file",
       {},
       {},
       "file/a.VAGp",
       "open file/a.VAGp: " + Describe(ENOTDIR)},
      {"a NUL byte is refused, not cut short",
       {},
       {},
       std::string("out/a\0b.VAGp", 12),
       "open " + std::string("out/a\0b.VAGp", 12) + ": " + Describe(EINVAL)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FakeSystemCalls system;
    system.AddDirectory("out");
    system.AddFile("file", "x");
    system.disk_space = row.disk_space;
    system.close_error = row.close_error;
    // The 1000 bytes exceed the 100 that the full-disk rows allow. The file is closed even after a
    // failed write, and the write error is looked at before the close error.
    const tonecrate::Status status = WriteWholeFile(system, row.path, View(Pattern(1000)));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), row.message);
    EXPECT_EQ(system.open_handles(), 0);
    // The name a path cut at its NUL byte would have created; "out" exists, so nothing else would
    // have stopped it.
    EXPECT_EQ(system.Find("out/a"), nullptr);
  }
}

TEST(CreateDirectoryTreeTest, CreatesEveryMissingParent) {
  // A plain relative path, one with a doubled and a trailing separator, and an absolute one whose
  // first directory exists. For "a//b/c/" the parents tried are "a//b" and then "a".
  for (const std::string path : {"a/b/c", "a//b/c/", "/x/a/b/c"}) {
    SCOPED_TRACE(path);
    FakeSystemCalls system;
    system.AddDirectory("/x");
    ASSERT_TRUE(CreateDirectoryTree(system, path));
    const std::string base = path[0] == '/' ? "/x/" : "";
    for (const char* directory : {"a", "a/b", "a/b/c"}) {
      ASSERT_NE(system.Find(base + directory), nullptr) << directory;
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
  // A plain file in the way gives ENOTDIR, not "not found", so no parent is tried and the message
  // names the whole path asked for.
  const tonecrate::Status under_file = CreateDirectoryTree(system, "plain/sub/dir");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().message(), "mkdir plain/sub/dir: " + Describe(ENOTDIR));
  system.mkdir_error = EACCES;
  const tonecrate::Status denied = CreateDirectoryTree(system, "new");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().message(), "mkdir new: " + Describe(EACCES));
}

}  // namespace
}  // namespace wadcarve
