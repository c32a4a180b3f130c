// A sparse archive of about 5 GiB with headers beyond 4 GiB and a piece larger than 4 GiB,
// so that no 32-bit offset or size can survive anywhere. Labelled "large":
//   ctest --preset dev -L large
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cli/input_file.h"
#include "platform/system.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "tonecrate/vag.h"

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kSize = 5 * kGiB + 64;
// The third header straddles the 4 GiB mark and the fourth the 5 GiB mark; the second piece
// is longer than 4 GiB.
const std::vector<std::uint64_t> kHeaders = {0, 1000, 4 * kGiB + 1002, 5 * kGiB - 2, kSize - 4};

// One archive for both tests: the second finds its pages in the page cache already.
class LargeArchiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new platform::testing::TempDir;
    const std::filesystem::path path = dir_->path() / "large.wad";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSize)), 0);
    for (const std::uint64_t offset : kHeaders) {
      ASSERT_EQ(::pwrite(fd, "pGAV", 4, static_cast<off_t>(offset)), 4);
    }
    // Until its blocks are allocated, ext4 takes many seconds to read a fresh sparse file.
    ASSERT_EQ(::fsync(fd), 0);
    ASSERT_EQ(::close(fd), 0);
    dir_->Write("empty.dir", "");
  }
  static void TearDownTestSuite() { delete dir_; }

  static platform::testing::TempDir* dir_;
  std::filesystem::path path_ = dir_->path() / "large.wad";
};

platform::testing::TempDir* LargeArchiveTest::dir_ = nullptr;

TEST_F(LargeArchiveTest, CarvesAtSixtyFourBitOffsets) {
  const tonecrate::Result<cli::InputFile> wad = cli::MapWholeFile(
      platform::OperatingSystem().inputs, path_.string(), {"Error: shrank\n", "Error: shrank\n"});
  ASSERT_TRUE(wad) << wad.error().message();
  ASSERT_EQ(wad->bytes().size(), kSize);
  const tonecrate::Result<std::vector<tonecrate::VAGEntry>> entries =
      tonecrate::ParseVAG(wad->bytes(), tonecrate::ByteView{}, 3, [](std::string_view) {});
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), kHeaders.size());
  for (std::size_t k = 0; k < kHeaders.size(); ++k) {
    SCOPED_TRACE(k);
    const std::uint64_t end = k + 1 < kHeaders.size() ? kHeaders[k + 1] : kSize;
    EXPECT_EQ(static_cast<std::uint64_t>(entries->at(k).Data.data() - wad->bytes().data()),
              kHeaders[k]);
    EXPECT_EQ(entries->at(k).Data.size(), end - kHeaders[k]);
    EXPECT_EQ(entries->at(k).Name, std::to_string(k + 1));
  }
}

TEST_F(LargeArchiveTest, ExtractsEveryPieceEndToEnd) {
  // The pieces are written in full, as real files.
  if (std::filesystem::space(dir_->path()).available < kSize + 2 * kGiB) {
    GTEST_SKIP() << "needs " << (kSize >> 30) + 2 << " GiB of free disk space";
  }
  const platform::testing::ProcessResult result = platform::testing::RunProcess(
      WADCARVE_BINARY,
      {"--wad", "large.wad", "--dict", "empty.dir", "--game", "3", "--output", "out"},
      dir_->path());
  std::string expected;
  for (std::size_t k = 1; k <= kHeaders.size(); ++k) {
    expected += "mono file named " + std::to_string(k) + " found\n";
  }
  for (std::size_t k = 1; k <= kHeaders.size(); ++k) {
    expected += "writing VAG file to out/" + std::to_string(k) + ".VAGp\n";
  }
  expected += "wrote 5 VAG files to out\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  for (std::size_t k = 0; k < kHeaders.size(); ++k) {
    const std::uint64_t end = k + 1 < kHeaders.size() ? kHeaders[k + 1] : kSize;
    const std::filesystem::path piece = dir_->path() / "out" / (std::to_string(k + 1) + ".VAGp");
    EXPECT_EQ(std::filesystem::file_size(piece), end - kHeaders[k]) << piece;
  }
  std::filesystem::remove_all(dir_->path() / "out");
}

}  // namespace
