// The whole converter over the in-memory file system: the order of its lines whatever the
// number of jobs, its refusals, and what it does in a console window of its own.
#include "program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/archive.h"
#include "support/fake_system.h"
#include "vag_encoder.h"

namespace vag2wav {
namespace {

using platform::testing::FakeSystem;
using tonecrate::testing::Text;

std::string VagOf(double hz, double seconds) {
  return Text(tools::VagFile("T", 22050, tools::EncodeAdpcm(tools::Tone(hz, hz, seconds, 22050))));
}

void AddSounds(FakeSystem& system) {
  system.files.AddDirectory("in");
  for (int k = 0; k < 12; ++k) {
    system.files.AddFile("in/" + std::to_string(k) + ".VAGp", VagOf(200 + 50 * k, 0.05 * (k + 1)));
  }
  system.files.AddFile("in/bad.VAGp", "not a sound at all, not even a header");
}

int Convert(std::vector<std::string> arguments, FakeSystem& system) {
  return RunProgram(arguments, system);
}

std::vector<std::string> Arguments(std::vector<std::string> options) {
  for (int k = 0; k < 12; ++k) {
    options.push_back("in/" + std::to_string(k) + ".VAGp");
    if (k == 5) options.push_back("in/bad.VAGp");
  }
  return options;
}

TEST(ConvertTest, GivesTheSameLinesAndFilesForEveryNumberOfJobs) {
  std::string first_output;
  std::optional<platform::testing::FakeFileSystem::Node> first_file;
  for (const std::string jobs : {"1", "3", "8"}) {
    SCOPED_TRACE(jobs);
    FakeSystem system;
    AddSounds(system);
    EXPECT_EQ(RunProgram(Arguments({"-j", jobs, "-o", "wav"}), system), 1);
    if (first_output.empty()) {
      first_output = system.terminal.output;
      first_file = system.files.Find("wav/11.wav");
    }
    EXPECT_EQ(system.terminal.output, first_output);
    EXPECT_EQ(system.files.Find("wav/11.wav")->content, first_file->content);
    EXPECT_EQ(system.files.List().size(), 1 + 13 + 1 + 12u);  // in/, its files, wav/, the WAV files
  }
  std::string expected;
  for (int k = 0; k < 12; ++k) {
    char seconds[8];
    std::snprintf(seconds, sizeof seconds, "%.2f", 0.05 * (k + 1));
    expected += "in/" + std::to_string(k) + ".VAGp -> wav/" + std::to_string(k) +
                ".wav: 22050 Hz, mono, " + seconds + " s\n";
    if (k == 5) {
      expected +=
          "Error: failed to decode in/bad.VAGp: the file is shorter than the 48 bytes of a VAG "
          "header (37 bytes)\n";
    }
  }
  EXPECT_EQ(first_output, expected);
}

// A conversion that fails for want of what the others held at the same time is done again with
// nothing else in progress, so that the files converted are those of a single job.
TEST(ConvertTest, RunsOutOfAResourceAsOneJobDoes) {
  struct Row {
    const char* label;
    void (*inject)(FakeSystem&);
    const char* failure;  // what -j1 meets
  };
  const Row rows[] = {
      {"a disk that fills up", [](FakeSystem& s) { s.files.disk_space = 60000; }, "No space"},
      {"few open files", [](FakeSystem& s) { s.files.max_open_files = 2; }, nullptr},
  };
  for (const Row& row : rows) {
    std::string one_job;
    std::vector<std::string> one_job_files;
    for (const std::string jobs : {"1", "3", "8"}) {
      SCOPED_TRACE(std::string(row.label) + ", -j" + jobs);
      FakeSystem system;
      AddSounds(system);
      row.inject(system);
      // The largest first, so that a smaller file may still fit where a larger one failed.
      std::vector<std::string> arguments = {"-j", jobs, "-o", "wav", "in/bad.VAGp"};
      for (int k = 11; k >= 0; --k) arguments.push_back("in/" + std::to_string(k) + ".VAGp");
      EXPECT_EQ(RunProgram(arguments, system), 1);
      if (one_job.empty()) {
        one_job = system.terminal.output;
        one_job_files = system.files.List();
        EXPECT_EQ(one_job.find(row.failure ? row.failure : "\x01") != std::string::npos,
                  row.failure != nullptr)
            << one_job;
      }
      EXPECT_EQ(system.terminal.output, one_job);
      EXPECT_EQ(system.files.List(), one_job_files);
      EXPECT_EQ(system.files.open_handles(), 0);
    }
  }
}

TEST(ConvertTest, NeverReplacesItsInputOrAWavFileUnasked) {
  FakeSystem system;
  system.files.AddFile("a.wav", VagOf(440, 0.1));  // a VAG file that bears the name of its output
  system.files.AddFile("b.VAGp", VagOf(440, 0.1));
  system.files.AddFile("b.wav", "mine");
  EXPECT_EQ(Convert({"--force", "a.wav", "b.VAGp"}, system), 1);
  EXPECT_EQ(system.terminal.output,
            "Error: failed to write WAV file: a.wav is a.wav, the file being converted\n"
            "b.VAGp -> b.wav: 22050 Hz, mono, 0.10 s\n");
  EXPECT_EQ(system.files.Find("a.wav")->content, VagOf(440, 0.1));
  EXPECT_EQ(system.files.Find("b.wav")->content.substr(0, 4), "RIFF");
  system.files.AddFile("b.wav", "mine");
  system.terminal.output.clear();
  EXPECT_EQ(Convert({"b.VAGp"}, system), 1);
  EXPECT_EQ(system.terminal.output,
            "Error: failed to write WAV file: b.wav exists already (--force replaces it)\n");
  EXPECT_EQ(system.files.Find("b.wav")->content, "mine");
  EXPECT_EQ(system.files.List(), (std::vector<std::string>{"a.wav", "b.VAGp", "b.wav"}));
}

TEST(ConvertTest, WaitsForAKeyInAConsoleWindowOfItsOwn) {
  FakeSystem system;
  system.files.AddFile("a.VAGp", VagOf(440, 0.1));
  system.process.owns_console_window = true;
  EXPECT_EQ(Convert({"a.VAGp"}, system), 0);
  EXPECT_EQ(system.terminal.output,
            "a.VAGp -> a.wav: 22050 Hz, mono, 0.10 s\nPress any key to close this window.\n");
  EXPECT_EQ(system.process.key_presses_awaited, 1);
  // Also after a mistake, which would otherwise flash by.
  EXPECT_EQ(Convert({}, system), 2);
  EXPECT_EQ(system.process.key_presses_awaited, 2);
  system.process.owns_console_window = false;
  EXPECT_EQ(Convert({"-i", "a.VAGp"}, system), 0);
  EXPECT_EQ(system.process.key_presses_awaited, 2);
}

TEST(ConvertTest, ReportsAnOutputDirectoryThatCannotBeMade) {
  FakeSystem system;
  system.files.AddFile("a.VAGp", VagOf(440, 0.1));
  system.files.mkdir_error = EACCES;
  EXPECT_EQ(Convert({"-o", "wav", "a.VAGp"}, system), 1);
  EXPECT_EQ(system.terminal.output, "Error: failed to create output directory: mkdir wav: " +
                                        std::string(std::strerror(EACCES)) + "\n");
  EXPECT_FALSE(system.files.Find("wav"));
}

}  // namespace
}  // namespace vag2wav
