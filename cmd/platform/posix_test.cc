// The POSIX system's handling of the signals that end a run.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/system.h"
#include "posix_test_seams.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing::TempDir;

// Each ending signal, delivered to the thread that is claiming a temporary name right inside
// the claim, still ends the process, and the file it was making is removed first. An alarm
// ends a child that hangs instead.
TEST(EndingSignalDeathTest, ASignalInsideAClaimEndsTheRunAndRemovesTheFile) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal_number));
    TempDir dir;
    static int delivered;
    delivered = signal_number;
    EXPECT_EXIT(
        {
          ::alarm(5);
          OutputFiles& files = OperatingSystem().outputs;
          const SystemResult<OutputFiles::Directory> directory =
              files.OpenDirectory(dir.path().string());
          if (!directory) ::_exit(3);
          SetClaimWindowHookForTesting([] { ::raise(delivered); });
          (void)directory->CreateTemporaryFile("claimed");
          ::_exit(4);
        },
        ::testing::KilledBySignal(signal_number), "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "claimed"));
  }
}

// An ending signal that comes while the signals are held waits: what was under way is done
// whole, and the release then ends the process as the signal would have, its temporary files
// removed first.
TEST(EndingSignalDeathTest, AHeldSignalActsOnTheRelease) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal_number));
    TempDir dir;
    EXPECT_EXIT(
        {
          ::alarm(5);
          const System system = OperatingSystem();
          const SystemResult<OutputFiles::Directory> directory =
              system.outputs.OpenDirectory(dir.path().string());
          if (!directory || !directory->CreateTemporaryFile("staged")) ::_exit(3);
          system.process.HoldEndingSignals();
          ::raise(signal_number);
          ::raise(signal_number);
          if (!std::filesystem::exists(dir.path() / "staged")) ::_exit(5);
          std::filesystem::create_directory(dir.path() / "done");
          system.process.ReleaseEndingSignals();
          ::_exit(4);
        },
        ::testing::KilledBySignal(signal_number), "");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "done"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "staged"));
  }
}

// A mapped file that shrinks under reads on many threads at once ends the process with its line
// written once, whichever thread faults first.
TEST(FaultGuardDeathTest, AMappingThatShrinksUnderManyThreadsEndsTheRunWithOneLine) {
  TempDir dir;
  constexpr std::size_t kPages = 64;
  dir.Write("shrinking", std::string(kPages * 4096, 'x'));
  const std::string path = (dir.path() / "shrinking").string();
  EXPECT_EXIT(
      {
        ::alarm(5);
        InputFiles& files = OperatingSystem().inputs;
        SystemResult<InputFiles::File> file = files.Open(path);
        if (!file) ::_exit(3);
        const SystemResult<InputFiles::MappedRegion> region = files.Map(file->get(), kPages * 4096);
        if (!region || !files.GuardMapping(*region, {"", "shrank\n"})) ::_exit(3);
        if (::truncate(path.c_str(), 0) != 0) ::_exit(3);
        std::atomic<bool> go{false};
        std::vector<std::thread> readers;
        for (std::size_t k = 0; k < 16; ++k) {
          readers.emplace_back([&, k] {
            while (!go.load()) {
            }
            const volatile std::uint8_t* byte = region->data + (k % kPages) * 4096;
            (void)*byte;
          });
        }
        go.store(true);
        for (std::thread& reader : readers) reader.join();
        ::_exit(4);
      },
      ::testing::ExitedWithCode(1), ::testing::Eq("shrank\n"));
}

}  // namespace
}  // namespace platform
