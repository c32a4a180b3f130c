// The real system calls, where the behaviour depends on the system: mappings and their faults.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "file_system.h"
#include "subprocess.h"
#include "system_calls.h"

namespace wadcarve {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

// Covers both outcomes of ReadWholeFile on the real system: a regular file whose bytes come back
// intact, and a directory, which opens for reading but fails when read.
TEST(MappedInputTest, ServesTheFileAndKeepsDirectoriesOnRead) {
  TempDir dir;
  // 100000 is no multiple of 4096, so with pages of that size the file ends inside its last page
  // and the length must come from the file.
  const std::string content(100000, 'x');
  dir.Write("input", content);
  std::filesystem::create_directory(dir.path() / "folder");
  const tonecrate::Result<InputFile> file =
      ReadWholeFile(OperatingSystem(), (dir.path() / "input").string());
  ASSERT_TRUE(file);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->bytes().data()), file->bytes().size()),
            content);
  const std::string folder = (dir.path() / "folder").string();
  const tonecrate::Result<InputFile> directory = ReadWholeFile(OperatingSystem(), folder);
  ASSERT_FALSE(directory);
  // The expected text pins the failure to the read step, with the system's wording for EISDIR.
  EXPECT_EQ(directory.error().message(), "read " + folder + ": " + std::strerror(EISDIR));
}

// The body runs in a child process, whose standard output is redirected to a file that the parent
// can inspect. Exit codes 3 to 6 mark the ways of missing the fault, so none can pass for the
// handler's 1.
TEST(MappedInputDeathTest, AFileThatShrinksEndsTheProcessWithItsLine) {
  TempDir dir;
  const std::string input = (dir.path() / "input").string();
  const std::string output = (dir.path() / "stdout").string();
  dir.Write("input", std::string(1 << 20, 'x'));
  EXPECT_EXIT(
      {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        const tonecrate::Result<InputFile> file = ReadWholeFile(OperatingSystem(), input);
        if (!file) std::_Exit(3);
        file->EndProcessOnFault("Error: the input shrank\n");
        if (::truncate(input.c_str(), 0) != 0) std::_Exit(4);
        unsigned sum = 0;
        for (std::size_t i = 0; i < file->bytes().size(); i += 4096) {
          // The volatile access keeps the compiler from dropping or merging the loads; at 4096
          // bytes a step, the 1 MiB file gives up to 256 of them.
          sum += static_cast<const volatile std::uint8_t*>(file->bytes().data())[i];
        }
        std::_Exit(sum == 0 ? 5 : 6);
      },
      ::testing::ExitedWithCode(1), "");
  // EXPECT_EXIT matches only standard error, so the line on standard output is compared here.
  EXPECT_EQ(ReadFileBytes(output), "Error: the input shrank\n");
}

}  // namespace
}  // namespace wadcarve
