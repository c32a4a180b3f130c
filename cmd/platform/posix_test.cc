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

}  // namespace
}  // namespace platform
