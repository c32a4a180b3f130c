// The built wadcarve at the edges a real system reaches and an in-memory one cannot: limits of
// the process, files that change under the run, signals, a directory swapped mid-run, paths near
// the system's limit. Each run gives one outcome, whatever the timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/archive.h"
#include "support/subprocess.h"
#include "support/synthetic_vag.h"
#include "support/temp_dir.h"

namespace wadcarve {
namespace {

using platform::testing::PipedProcess;
using platform::testing::ProcessResult;
using platform::testing::TempDir;
using tonecrate::testing::Dictionary;
using tonecrate::testing::FakeVag;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class EdgeTest : public ::testing::Test {
 protected:
  // wadcarve with `arguments`, after the shell command `setup` (a limit, say) in the same process.
  ProcessResult RunAfter(const std::string& setup, const std::vector<std::string>& arguments) {
    std::vector<std::string> shell = {"-c", setup + " && exec \"$0\" \"$@\"", WADCARVE_BINARY};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return platform::testing::RunProcess("/bin/sh", shell, dir_.path());
  }

  // Game-3 pieces of `size` bytes, each filled with its own letter, and an empty dictionary.
  std::string WriteNumberedArchive(int pieces, std::size_t size) {
    std::string wad;
    for (int k = 0; k < pieces; ++k) wad += FakeVag("pGAV", size, static_cast<char>('a' + k % 26));
    dir_.Write("big.wad", wad);
    dir_.Write("empty.dir", "");
    return wad;
  }

  // The files that a run left in `directory`, with no temporary one among them, each the piece
  // of `wad` its number names.
  int CheckExtracted(const std::string& directory, const std::string& wad, std::size_t size) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / directory)) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with(".wadcarve-")) << name;
      const std::size_t number = std::stoul(name);
      EXPECT_EQ(dir_.Read(directory + "/" + name), wad.substr((number - 1) * size, size)) << name;
      ++files;
    }
    return files;
  }

  static std::vector<std::string> Extraction(const std::string& output) {
    return {"--wad", "big.wad", "--dict", "empty.dir", "--game", "3", "--output", output};
  }

  TempDir dir_;
};

// Past the size limit a write fails with its error, and the files before stay.
TEST_F(EdgeTest, StopsAtAFileSizeLimitWithItsError) {
  dir_.Write("two.wad", FakeVag("VAGp", 300) + FakeVag("VAGp", 200000));
  dir_.Write("two.dir", Dictionary(12, {"AMBIENT1", "AMBIENT2"}));
  const ProcessResult result = RunAfter(
      "ulimit -f 100", {"--wad", "two.wad", "--dict", "two.dir", "--game", "1", "--output", "out"});
  EXPECT_EQ(result.out,
            "mono file named AMBIENT1 found\nmono file named AMBIENT2 found\n"
            "writing VAG file to out/AMBIENT1.VAGp\nwriting VAG file to out/AMBIENT2.VAGp\n"
            "Error: failed to write VAG file: write out/AMBIENT2.VAGp: " +
                std::string(std::strerror(EFBIG)) + "\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(dir_.List(),
            (std::vector<std::string>{"out/", "out/AMBIENT1.VAGp", "two.dir", "two.wad"}));
}

// An archive made of nothing but magics, under a limit on the address space: one error line.
TEST_F(EdgeTest, ReportsRunningOutOfMemory) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer needs more address space than any limit leaves";
  std::string wad;
  for (int k = 0; k < (1 << 20); ++k) wad += "pGAV";
  dir_.Write("big.wad", wad);
  dir_.Write("empty.dir", "");
  const ProcessResult result =
      RunAfter("ulimit -v 60000", {"--wad", "big.wad", "--dict", "empty.dir", "--game", "3"});
  const std::size_t last_line = result.out.rfind('\n', result.out.size() - 2) + 1;
  EXPECT_EQ(result.out.substr(last_line),
            "Error: failed to parse VAG file: Cannot allocate memory\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "");
}

// The converters under a limit on the address space that leaves room for one job and a few
// threads' stacks, not for eight jobs: a thread that cannot start, or a job short of memory
// beside the others, gives way, and the files and the lines are those of one job at a time.
TEST_F(EdgeTest, ConvertersUnderAMemoryLimitGiveTheOutcomeOfOneJob) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer needs more address space than any limit leaves";
  std::vector<std::string> vags;
  for (int k = 0; k < 20; ++k) {
    vags.push_back("in/" + std::to_string(k) + ".VAGp");
    dir_.Write(vags.back(), tonecrate::testing::Text(tonecrate::testing::MakeVagFile(
                                "T", 22050,
                                tonecrate::testing::MakeAdpcmFrames(
                                    tonecrate::testing::Tone(200 + 20 * k, 300, 1.0, 22050)))));
  }
  // WAV files to encode, made of the VAG files.
  std::vector<std::string> wavs;
  for (int k = 0; k < 20; ++k) wavs.push_back("wavs/" + std::to_string(k) + ".wav");
  std::vector<std::string> make = {"-q", "-o", "wavs"};
  make.insert(make.end(), vags.begin(), vags.end());
  ASSERT_EQ(platform::testing::RunProcess(VAG2WAV_BINARY, make, dir_.path()).exit_status, 0);
  const auto under_limit = [&](const char* program, const std::string& jobs,
                               const std::vector<std::string>& files) {
    std::filesystem::remove_all(dir_.path() / "out");
    std::vector<std::string> shell = {
        "-c", "ulimit -v 40000 && exec \"$0\" \"$@\"", program, jobs, "-o", "out"};
    shell.insert(shell.end(), files.begin(), files.end());
    ProcessResult result = platform::testing::RunProcess("/bin/sh", shell, dir_.path());
    std::vector<std::string> written;
    for (const std::string& name : dir_.List()) {
      if (name.starts_with("out/") && name != "out/") written.push_back(dir_.Read(name));
    }
    return std::pair(std::move(result), std::move(written));
  };
  for (const auto& [program, inputs] :
       {std::pair(VAG2WAV_BINARY, vags), std::pair(WAV2VAG_BINARY, wavs)}) {
    SCOPED_TRACE(program);
    const auto [one, one_files] = under_limit(program, "-j1", inputs);
    const auto [eight, eight_files] = under_limit(program, "-j8", inputs);
    EXPECT_EQ(one.exit_status, 0) << one.err;
    EXPECT_EQ(eight.exit_status, 0) << eight.err;
    EXPECT_EQ(eight.out, one.out);
    EXPECT_EQ(eight.err, one.err);
    EXPECT_EQ(one_files.size(), 20u);
    EXPECT_EQ(eight_files, one_files);
  }
}

// The WAD is mapped, so a change to it would reach the files written after: it fails the run
// before the next file is put in place, and every file already there holds the old bytes.
TEST_F(EdgeTest, FailsWhenTheWadChangesDuringTheRun) {
  struct Row {
    const char* label;
    void (*change)(const std::filesystem::path& wad);
  };
  const Row rows[] = {
      {"rewritten in place",
       [](const std::filesystem::path& wad) {
         const int fd = ::open(wad.c_str(), O_WRONLY);
         const std::string other(1000000, 'Z');
         ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), 1000000);
         ::close(fd);
       }},
      {"cut within its last page",
       [](const std::filesystem::path& wad) {
         ASSERT_EQ(
             ::truncate(wad.c_str(), static_cast<off_t>(std::filesystem::file_size(wad) - 100)), 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove_all(dir_.path() / "out");
    const std::string wad = WriteNumberedArchive(3000, 1000);
    PipedProcess run(WADCARVE_BINARY, Extraction("out"), dir_.path());
    ASSERT_TRUE(run.ReadUntil("writing VAG file to out/1000.VAGp\n"));
    // Times may be as coarse as the clock's tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    row.change(dir_.path() / "big.wad");
    const ProcessResult result = run.Finish();
    EXPECT_TRUE(result.out.ends_with(
        "Error: failed to read WAD file: read big.wad: file changed while it was being read\n"))
        << result.out.substr(result.out.size() - 200);
    EXPECT_EQ(result.exit_status, 1);
    const int files = CheckExtracted("out", wad, 1000);
    EXPECT_GE(files, 999);
    EXPECT_LT(files, 3000);
  }
}

// The directory is opened once: exchanged for a link to another directory mid-run, it still
// receives every file, and the other directory stays as it was.
TEST_F(EdgeTest, KeepsWritingIntoTheDirectoryItOpened) {
  const std::string wad = WriteNumberedArchive(3000, 1000);
  std::filesystem::create_directory(dir_.path() / "out");
  dir_.Write("elsewhere/1.VAGp", "the user's own file");
  std::filesystem::create_directory_symlink(dir_.path() / "elsewhere", dir_.path() / "swap");
  PipedProcess run(WADCARVE_BINARY, Extraction("out"), dir_.path());
  ASSERT_TRUE(run.ReadUntil("writing VAG file to out/100.VAGp\n"));
  ASSERT_EQ(::renameat2(AT_FDCWD, (dir_.path() / "out").c_str(), AT_FDCWD,
                        (dir_.path() / "swap").c_str(), RENAME_EXCHANGE),
            0)
      << std::strerror(errno);
  const ProcessResult result = run.Finish();
  EXPECT_TRUE(result.out.ends_with("wrote 3000 VAG files to out\n"));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(CheckExtracted("swap", wad, 1000), 3000);
  EXPECT_EQ(dir_.Read("elsewhere/1.VAGp"), "the user's own file");
  EXPECT_EQ(std::filesystem::directory_entry(dir_.path() / "elsewhere/2.VAGp").exists(), false);
}

// The directory removed mid-run: the run stops at the next file with what happened, in place
// of the system's words for it.
TEST_F(EdgeTest, SaysThatTheOutputDirectoryWasRemoved) {
  WriteNumberedArchive(3000, 1000);
  PipedProcess run(WADCARVE_BINARY, Extraction("out"), dir_.path());
  ASSERT_TRUE(run.ReadUntil("writing VAG file to out/100.VAGp\n"));
  // The run may still put a file in place as the directory goes.
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::remove_all(dir_.path() / "out", error);
    if (!error) break;
  }
  ASSERT_FALSE(error) << error.message();
  const ProcessResult result = run.Finish();
  const std::size_t last_line = result.out.rfind('\n', result.out.size() - 2) + 1;
  const std::string line = result.out.substr(last_line);
  EXPECT_TRUE(line.starts_with("Error: failed to write VAG file: ")) << line;
  EXPECT_TRUE(line.ends_with(".VAGp: the output directory was removed during the run\n")) << line;
  EXPECT_EQ(result.exit_status, 1);
}

// An ending signal during a re-extraction leaves every file whole and no temporary one, with
// the program's unnamed files and, where /proc is missing, with files under temporary names.
TEST_F(EdgeTest, LeavesNoTemporaryFileWhenASignalEndsTheRun) {
  const std::string wad = WriteNumberedArchive(3000, 1000);
  ASSERT_EQ(
      platform::testing::RunProcess(WADCARVE_BINARY, Extraction("out"), dir_.path()).exit_status,
      0);
  std::vector<std::string> without_proc;
  if (::geteuid() == 0 && std::filesystem::exists("/usr/bin/unshare")) {
    without_proc = {"--mount",      "--propagation",
                    "private",      "/bin/sh",
                    "-c",           "mount -t tmpfs none /proc && exec \"$0\" \"$@\"",
                    WADCARVE_BINARY};
  }
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (const bool proc : {true, false}) {
    if (!proc && without_proc.empty()) continue;
    for (int k = 0; k < 6; ++k) {
      const int signal_number = signals[k % 3];
      SCOPED_TRACE(std::string(proc ? "with" : "without") + " /proc, signal " +
                   std::to_string(signal_number) + " at file " + std::to_string(450 * k + 1));
      std::vector<std::string> arguments = proc ? std::vector<std::string>{} : without_proc;
      for (const std::string& argument : Extraction("out")) arguments.push_back(argument);
      PipedProcess run(proc ? WADCARVE_BINARY : "/usr/bin/unshare", arguments, dir_.path());
      ASSERT_TRUE(
          run.ReadUntil("writing VAG file to out/" + std::to_string(450 * k + 1) + ".VAGp\n"));
      run.Signal(signal_number);
      const ProcessResult result = run.Finish();
      EXPECT_EQ(result.signal, signal_number);
      EXPECT_EQ(CheckExtracted("out", wad, 1000), 3000);
    }
  }
}

// Every file is made by its name in the directory, so only that name counts against the
// longest path the system takes: a second extraction, which replaces the files, works as well.
TEST_F(EdgeTest, WritesIntoADirectoryNearTheLongestPathTwice) {
  const std::string wad = WriteNumberedArchive(20, 100);
  // A relative path of PATH_MAX - 8 bytes, made and read one directory at a time, as no single
  // call takes more.
  std::vector<std::string> parts = {"o"};
  std::size_t length = 1;
  while (length + 201 < PATH_MAX - 8) parts.push_back(std::string(200, 'd')), length += 201;
  parts.push_back(std::string(PATH_MAX - 8 - length - 1, 'e'));
  std::string output;
  int directory = ::open(dir_.path().c_str(), O_DIRECTORY | O_RDONLY);
  for (const std::string& part : parts) {
    output += (output.empty() ? "" : "/") + part;
    ASSERT_EQ(::mkdirat(directory, part.c_str(), 0755), 0) << std::strerror(errno);
    const int next = ::openat(directory, part.c_str(), O_DIRECTORY | O_RDONLY);
    ::close(directory);
    directory = next;
  }
  ASSERT_EQ(output.size(), static_cast<std::size_t>(PATH_MAX - 8));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const ProcessResult result =
        platform::testing::RunProcess(WADCARVE_BINARY, Extraction(output), dir_.path());
    EXPECT_TRUE(result.out.ends_with("wrote 20 VAG files to " + output + "\n"))
        << result.out.substr(result.out.size() - std::min<std::size_t>(result.out.size(), 300));
    EXPECT_EQ(result.exit_status, 0);
  }
  const int file = ::openat(directory, "20.VAGp", O_RDONLY);
  ASSERT_GE(file, 0);
  std::string content(200, '\0');
  content.resize(static_cast<std::size_t>(::read(file, content.data(), content.size())));
  EXPECT_EQ(content, wad.substr(19 * 100, 100));
  ::close(file);
  ::close(directory);
}

// A file that the user may not write is refused as opening it would be, and stays as it was.
TEST_F(EdgeTest, RefusesAFileTheUserMayNotWrite) {
  dir_.Write("two.wad", FakeVag("VAGp", 300) + FakeVag("VAGp", 200));
  dir_.Write("two.dir", Dictionary(12, {"AMBIENT1", "AMBIENT2"}));
  dir_.Write("out/AMBIENT2.VAGp", "someone else's");
  ASSERT_EQ(::chmod((dir_.path() / "out/AMBIENT2.VAGp").c_str(), 0444), 0);
  std::vector<std::string> arguments = {"--wad",  "two.wad", "--dict",   "two.dir",
                                        "--game", "1",       "--output", "out"};
  std::filesystem::path program = WADCARVE_BINARY;
  // The superuser may write anything: the run is that of a user who owns neither the file nor
  // anything else, in a directory every user may write.
  if (::geteuid() == 0) {
    if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
    for (const char* path : {"", "out"}) {
      ASSERT_EQ(::chmod((dir_.path() / path).c_str(), 0777), 0);
    }
    arguments.insert(arguments.begin(),
                     {"--reuid=65534", "--regid=65534", "--clear-groups", WADCARVE_BINARY});
    program = "/usr/bin/setpriv";
  }
  const ProcessResult result = platform::testing::RunProcess(program, arguments, dir_.path());
  EXPECT_EQ(result.out,
            "mono file named AMBIENT1 found\nmono file named AMBIENT2 found\n"
            "writing VAG file to out/AMBIENT1.VAGp\nwriting VAG file to out/AMBIENT2.VAGp\n"
            "Error: failed to write VAG file: open out/AMBIENT2.VAGp: " +
                std::string(std::strerror(EACCES)) + "\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(dir_.Read("out/AMBIENT2.VAGp"), "someone else's");
}

// What a terminal shows: the line of a WAD that shrinks under the scan is escaped as every
// other line is, and so are the characters that reorder or hide text.
TEST_F(EdgeTest, ShowsEveryLineSafelyOnATerminal) {
  if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "script is not installed";
  const std::string name(
      "\xe2\x80\xae"
      "txt.ex\xe2\x80\x8b",
      12);
  dir_.Write("bidi.wad", FakeVag("pGAV", 300));
  dir_.Write("bidi.dir", "...." + name);
  // A "Mono" after a few pieces stops the scan's index there; the headers after it are found by
  // reading the mapping as the scan goes.
  const std::string wad_name = "\x1b]0;x\x07.wad";
  std::string wad;
  for (int k = 0; k < 20; ++k) wad += FakeVag("pGAV", 16);
  wad += FakeVag("pGAVMono", 16);
  for (int k = 0; k < 100000; ++k) wad += FakeVag("pGAV", 16);
  dir_.Write(wad_name, wad);
  dir_.Write("empty.dir", "");
  const auto on_terminal = [&](const std::vector<std::string>& arguments) {
    std::string command = WADCARVE_BINARY;
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    return std::vector<std::string>{"-qec", command, "/dev/null"};
  };
  const auto plain = [](std::string out) {
    for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
    return out;
  };

  const ProcessResult bidi = platform::testing::RunProcess(
      "/usr/bin/script", on_terminal({"--wad", "bidi.wad", "--dict", "bidi.dir", "--game", "2"}),
      dir_.path());
  EXPECT_EQ(plain(bidi.out),
            "mono file named \\u{202E}txt.ex\\u{200B} found\n"
            "VAG file named \\u{202E}txt.ex\\u{200B} found\nfound 1 VAG entries\n");

  PipedProcess shrinking("/usr/bin/script",
                         on_terminal({"--wad", wad_name, "--dict", "empty.dir", "--game", "3"}),
                         dir_.path());
  ASSERT_TRUE(shrinking.ReadUntil("mono file named 30 found"));
  ASSERT_EQ(::truncate((dir_.path() / wad_name).c_str(), 0), 0);
  const ProcessResult result = shrinking.Finish();
  EXPECT_TRUE(plain(result.out)
                  .ends_with("Error: failed to read WAD file: read \\x1b]0;x\\x07.wad: file shrank "
                             "while it was being "
                             "read\n"))
      << plain(result.out).substr(result.out.size() - 200);
  EXPECT_EQ(result.exit_status, 1);
}

// A small ext4 file system on an image file, mounted where the system lets the test mount one
// (as root, with loop devices), unmounted when it goes.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& at, std::size_t kib)
      : image_(at / "disk.img"), mount_(at / "disk") {
    std::filesystem::create_directories(mount_);
    std::filesystem::remove(image_);
    std::filesystem::resize_file(CreateEmpty(image_), kib * 1024);
    // 1 KiB blocks, no journal and a fixed directory hash seed, so that runs are comparable.
    const ProcessResult made = platform::testing::RunProcess(
        "/bin/sh",
        {"-c",
         "PATH=$PATH:/sbin:/usr/sbin exec mkfs.ext4 -q -b 1024 -O ^has_journal -E "
         "hash_seed=01234567-89ab-cdef-0123-456789abcdef \"$0\"",
         image_.string()},
        at);
    if (made.exit_status != 0) {
      why_not_ = "mkfs.ext4 failed: " + made.out + made.err;
      return;
    }
    const ProcessResult mounted = platform::testing::RunProcess(
        "/bin/sh", {"-c", "exec mount -o loop \"$0\" \"$1\"", image_.string(), mount_.string()},
        at);
    if (mounted.exit_status != 0) {
      why_not_ = "cannot mount a disk image here: " + mounted.out + mounted.err;
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) platform::testing::RunProcess("/bin/umount", {mount_.string()}, "/");
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Why the disk is not there, or empty when it is.
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return mount_; }

 private:
  static const std::filesystem::path& CreateEmpty(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) std::fclose(file);
    return path;
  }

  std::filesystem::path image_;
  std::filesystem::path mount_;
  bool mounted_ = false;
  std::string why_not_;
};

// Near a full disk the files written are those of one job, whatever the number of jobs: each
// file's room is set aside before it is written, so that files written side by side neither
// scatter over the disk nor crowd each other out.
TEST_F(EdgeTest, WritesTheSameFilesNearAFullDiskOnAnyNumberOfJobs) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs root";
  std::vector<std::string> arguments = {"-q", "-o", "disk/w"};
  // Sixty files of many lengths, made of a few sounds.
  std::vector<std::string> sounds;
  for (int k = 0; k < 6; ++k) {
    sounds.push_back(tonecrate::testing::Text(tonecrate::testing::MakeVagFile(
        "T", 22050,
        tonecrate::testing::MakeAdpcmFrames(
            tonecrate::testing::Tone(300, 300, 0.1 + 0.2 * k, 22050)))));
  }
  for (int k = 0; k < 60; ++k) {
    const std::string name = "in/" + std::to_string(k) + ".VAGp";
    dir_.Write(name, sounds[static_cast<std::size_t>(k * 7) % sounds.size()]);
    arguments.push_back(name);
  }
  std::map<std::string, std::string> one_job;
  for (const char* jobs : {"-j1", "-j15"}) {
    SCOPED_TRACE(jobs);
    const SmallDisk disk(dir_.path(), 1000);
    if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
    std::vector<std::string> run = arguments;
    run.push_back(jobs);
    EXPECT_EQ(platform::testing::RunProcess(VAG2WAV_BINARY, run, dir_.path()).exit_status, 1);
    std::map<std::string, std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(disk.path() / "w")) {
      written[entry.path().filename().string()] = platform::testing::ReadFileBytes(entry.path());
    }
    EXPECT_GT(written.size(), 10u);
    EXPECT_LT(written.size(), 60u);
    if (one_job.empty()) {
      one_job = written;
    } else {
      EXPECT_EQ(written, one_job);
    }
    // Each file in one piece, where filefrag can tell.
    const ProcessResult extents = platform::testing::RunProcess(
        "/bin/sh",
        {"-c", "PATH=$PATH:/sbin:/usr/sbin exec filefrag \"$0\"/*", (disk.path() / "w").string()},
        dir_.path());
    if (extents.exit_status == 0) {
      std::size_t at = 0;
      while ((at = extents.out.find(": ", at)) != std::string::npos) {
        at += 2;
        EXPECT_LE(std::stoul(extents.out.substr(at)), 2u) << extents.out;
      }
    }
  }
}

}  // namespace
}  // namespace wadcarve
