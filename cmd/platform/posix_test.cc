// The POSIX system's handling of the signals that end a run.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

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
          (void)files.CreateTemporaryFile(*directory, "claimed");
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
          if (!directory || !system.outputs.CreateTemporaryFile(*directory, "staged")) ::_exit(3);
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

}  // namespace
}  // namespace platform
