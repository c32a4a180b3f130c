// The real system calls, where the behaviour depends on the system: mappings and their faults,
// links that must not be followed.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cli/input_file.h"
#include "cli/output_directory.h"
#include "cli/staged_file.h"
#include "platform/system.h"
#include "support/archive.h"
#include "support/temp_dir.h"

namespace cli {
namespace {

using platform::testing::ReadFileBytes;
using platform::testing::TempDir;
using tonecrate::testing::Text;

// Every OutputDirectory in these tests carries this owner, and StagedFile builds its temporary
// names from it together with random bits.
const TemporaryOwner kOwner{"wadcarve", platform::OperatingSystem().process};

// A regular file comes back mapped with its exact bytes, while a directory is refused with an
// error that begins with "read" rather than "open", so the wording is part of what is checked.
TEST(MappedInputTest, ServesTheFileAndKeepsDirectoriesOnRead) {
  TempDir dir;
  const std::string content(100000, 'x');
  dir.Write("input", content);
  std::filesystem::create_directory(dir.path() / "folder");
  const tonecrate::Result<InputFile> file =
      MapWholeFile(platform::OperatingSystem().inputs, (dir.path() / "input").string(),
                   {"Error: shrank\n", "Error: shrank\n"});
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->mapped());
  EXPECT_EQ(Text(file->bytes()), content);
  const std::string folder = (dir.path() / "folder").string();
  const tonecrate::Result<InputFile> directory = MapWholeFile(
      platform::OperatingSystem().inputs, folder, {"Error: shrank\n", "Error: shrank\n"});
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "read " + folder + ": " + std::strerror(EISDIR));
}

// The statement runs in a child process, since the fault ends it. Its exit codes tell the outcomes
// apart: 3 for a failed mapping, 4 for a failed truncate, 5 or 6 if the reads survived, and 1 for
// the expected end.
TEST(MappedInputDeathTest, AFileThatShrinksEndsTheProcessWithItsLine) {
  TempDir dir;
  const std::string input = (dir.path() / "input").string();
  const std::string output = (dir.path() / "stdout").string();
  dir.Write("input", std::string(1 << 20, 'x'));
  EXPECT_EXIT(
      {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        const tonecrate::Result<InputFile> file =
            MapWholeFile(platform::OperatingSystem().inputs, input,
                         {"Error: the input shrank\n", "Error: the input shrank\n"});
        if (!file) std::_Exit(3);
        if (::truncate(input.c_str(), 0) != 0) std::_Exit(4);
        unsigned sum = 0;
        for (std::size_t i = 0; i < file->bytes().size(); i += 4096) {
          // The volatile read keeps the compiler from dropping the access. The file now has length
          // 0, so every page of the mapping lies past its end and the read at offset 0 already
          // faults.
          sum += static_cast<const volatile std::uint8_t*>(file->bytes().data())[i];
        }
        std::_Exit(sum == 0 ? 5 : 6);
      },
      ::testing::ExitedWithCode(1), "");
  // The death test's own matcher looks at stderr only, and its empty pattern accepts anything.
  // Standard output was therefore sent to a file, which the parent reads here.
  EXPECT_EQ(ReadFileBytes(output), "Error: the input shrank\n");
}

// A write from a mapping whose file shrank fails in the kernel rather than with a signal: the
// failure is the input's, and no temporary file stays.
TEST(MappedInputTest, AWriteFromAShrunkMappingIsTheInputsFailure) {
  TempDir dir;
  const std::string input = (dir.path() / "input").string();
  dir.Write("input", std::string(1 << 20, 'x'));
  const tonecrate::Result<InputFile> file =
      MapWholeFile(platform::OperatingSystem().inputs, input,
                   {"Error: the input shrank\n", "Error: the input shrank\n"});
  ASSERT_TRUE(file && file->mapped());
  // Nothing in the test touches the mapped bytes after this cut, because a direct read would raise
  // the signal. Only the write call inside Stage gets to see them.
  ASSERT_EQ(::truncate(input.c_str(), 0), 0);
  {
    const OutputDirectory out(platform::OperatingSystem().outputs, dir.path().string(), kOwner);
    const tonecrate::Result<StagedFile, StageFailure> staged =
        StagedFile::Stage(out, "out.VAGp", "out.VAGp", file->bytes());
    ASSERT_FALSE(staged);
    // Append sets this flag when the write fails with kBadAddress, which tells a caller to blame
    // the input and not the output file.
    EXPECT_TRUE(staged.error().data_unreadable);
  }
  // Leaving Stage with an error destroys its StagedFile, and Discard closes the handle and removes
  // the temporary name if one was claimed. Only the input may then be listed.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"input"});
}

// A file read at offsets is never mapped: one that shrinks fails the read that finds it short,
// and tells that it changed.
TEST(FileSourceTest, AFileThatShrinksFailsItsReadAlone) {
  TempDir dir;
  const std::string input = (dir.path() / "input").string();
  dir.Write("input", std::string(100000, 'x'));
  const tonecrate::Result<InputFile> file =
      OpenForReadsAt(platform::OperatingSystem().inputs, input);
  ASSERT_TRUE(file && file->source() != nullptr);
  EXPECT_FALSE(file->mapped());
  std::vector<std::uint8_t> block(4096);
  // This reads bytes 90000 to 94095 of 100000, well inside the file. After the cut to 50000 the
  // same range starts past the end, so the same call must fail.
  ASSERT_TRUE(file->source()->ReadAt(90000, block));
  EXPECT_EQ(block[0], 'x');
  ASSERT_EQ(::truncate(input.c_str(), 50000), 0);
  const tonecrate::Status read = file->source()->ReadAt(90000, block);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "read " + input + ": file shrank while it was being read");
  EXPECT_FALSE(file->CheckUnchanged());
  // A pipe or a device has no offsets, and is read whole.
  const tonecrate::Result<InputFile> device =
      OpenForReadsAt(platform::OperatingSystem().inputs, "/dev/null");
  // The device still opens with success: it has no source for reads at offsets, and its content,
  // which is empty, is in bytes().
  ASSERT_TRUE(device);
  EXPECT_EQ(device->source(), nullptr);
  EXPECT_TRUE(device->bytes().empty());
}

// A mapping shows the file as it is now, so the file must be what it was when it was mapped.
TEST(MappedInputTest, TellsAFileThatChangedSinceItWasMapped) {
  TempDir dir;
  const std::string input = (dir.path() / "input").string();
  struct Row {
    const char* label;
    void (*change)(const std::string& path);
  };
  // Each change leaves the mapping readable, so no fault gives it away and CheckUnchanged has to
  // notice by itself.
  const Row rows[] = {
      {"rewritten in place",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY);
         // One byte is overwritten in the middle, so the length stays 10000 and comparing sizes
         // would not reveal the change.
         ASSERT_EQ(::pwrite(fd, "y", 1, 5000), 1);
         ::close(fd);
       }},
      {"cut within its last page",
       [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 10000 - 100), 0); }},
      {"replaced by another file",
       [](const std::string& path) {
         // The new file has the same length and the same content as the old one, so neither of
         // these can tell them apart.
         std::filesystem::remove(path);
         std::ofstream(path) << std::string(10000, 'x');
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Every row starts from a fresh file of 10000 bytes. With pages of 4096 bytes the third page
    // begins at 8192, so the row that cuts to 9900 stays on that page.
    dir.Write("input", std::string(10000, 'x'));
    const tonecrate::Result<InputFile> file = MapWholeFile(
        platform::OperatingSystem().inputs, input, {"Error: shrank\n", "Error: shrank\n"});
    ASSERT_TRUE(file && file->mapped());
    // The check must pass before the change, or the failure below would prove nothing.
    EXPECT_TRUE(file->CheckUnchanged());
    // Timestamps may be as coarse as the clock's tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    row.change(input);
    const platform::SystemResult<void> unchanged = file->CheckUnchanged();
    ASSERT_FALSE(unchanged);
    EXPECT_EQ(unchanged.error().description, "file changed while it was being read");
  }
}

// Each name is already taken, so Commit's first attempt, which never replaces, reports
// kAlreadyExists. It then inspects the entry, asks the callback, and renames the staged file over
// the link itself.
TEST(StagedFileTest, ReplacesLinksAndNeverWritesThroughThem) {
  TempDir dir;
  dir.Write("target", "outside");
  std::filesystem::create_symlink(dir.path() / "target", dir.path() / "live");
  std::filesystem::create_symlink(dir.path() / "missing", dir.path() / "dangling");
  std::filesystem::create_hard_link(dir.path() / "target", dir.path() / "hard");
  platform::OutputFiles& files = platform::OperatingSystem().outputs;
  const OutputDirectory out(files, dir.path().string(), kOwner);
  for (const char* name : {"live", "dangling", "hard"}) {
    SCOPED_TRACE(name);
    tonecrate::Result<StagedFile, StageFailure> staged =
        StagedFile::Stage(out, name, name, tonecrate::testing::View("new"));
    ASSERT_TRUE(staged);
    // The callback returns an empty optional, which means no objection to the replacement; an
    // error returned here would stop Commit.
    ASSERT_TRUE(
        std::move(staged).value().Commit([](const std::string&, const platform::FileIdentity&) {
          return std::optional<tonecrate::Error>();
        }));
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / name));
    EXPECT_EQ(dir.Read(name), "new");
  }
  // The hard link shared its data with the target, so writing in place would have changed this
  // text as well. A rename only gives the name to another file.
  EXPECT_EQ(dir.Read("target"), "outside");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"dangling", "hard", "live", "target"}));
  // A new file is never created through a link either.
  std::filesystem::create_symlink(dir.path() / "missing", dir.path() / "link");
  // The name is passed directly, without ClaimTemporaryName, which would answer kAlreadyExists by
  // trying another name.
  const platform::SystemResult<std::unique_ptr<platform::OutputFiles::WritableFile>> created =
      out.opened()->CreateTemporaryFile("link");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind, platform::SystemError::Kind::kAlreadyExists);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

// The directory is the one that was opened, whatever takes its path later.
TEST(OutputDirectoryTest, StaysTheDirectoryThatWasOpened) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "out");
  std::filesystem::create_directory(dir.path() / "elsewhere");
  const OutputDirectory out(platform::OperatingSystem().outputs, (dir.path() / "out").string(),
                            kOwner);
  ASSERT_TRUE(out.opened());
  // The swap comes after the directory was opened: its old path now leads through a link to
  // "elsewhere", so any step that resolved the path again would put the file there.
  std::filesystem::rename(dir.path() / "out", dir.path() / "moved");
  std::filesystem::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "out");
  // The second argument is the name within the opened directory, and the third is the path used in
  // messages and passed to the replace check.
  tonecrate::Result<StagedFile, StageFailure> staged =
      StagedFile::Stage(out, "a.VAGp", "out/a.VAGp", tonecrate::testing::View("new"));
  ASSERT_TRUE(staged);
  ASSERT_TRUE(
      std::move(staged).value().Commit([](const std::string&, const platform::FileIdentity&) {
        return std::optional<tonecrate::Error>();
      }));
  // The file turns up under the directory's new name, which shows that both staging and commit
  // worked from the open directory.
  EXPECT_EQ(dir.Read("moved/a.VAGp"), "new");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "elsewhere"));
}

}  // namespace
}  // namespace cli
