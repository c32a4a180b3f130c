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
#include "support/synthetic_vag.h"

namespace vag2wav {
namespace {

using platform::testing::FakeSystem;
using tonecrate::testing::Text;

std::string VagOf(double hz, double seconds) {
  return Text(tonecrate::testing::MakeVagFile(
      "T", 22050,
      tonecrate::testing::MakeAdpcmFrames(tonecrate::testing::Tone(hz, hz, seconds, 22050))));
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
  std::string first_error;
  std::optional<platform::testing::FakeFileSystem::Node> first_file;
  for (const std::string jobs : {"1", "3", "8"}) {
    SCOPED_TRACE(jobs);
    FakeSystem system;
    AddSounds(system);
    EXPECT_EQ(RunProgram(Arguments({"-j", jobs, "-o", "wav"}), system), 1);
    if (first_output.empty()) {
      first_output = system.terminal.output;
      first_error = system.terminal.error;
      first_file = system.files.Find("wav/11.wav");
    }
    EXPECT_EQ(system.terminal.output, first_output);
    EXPECT_EQ(system.terminal.error, first_error);
    EXPECT_EQ(system.files.Find("wav/11.wav")->content, first_file->content);
    EXPECT_EQ(system.files.List().size(), 1 + 13 + 1 + 12u);  // in/, its files, wav/, the WAV files
  }
  std::string expected;
  for (int k = 0; k < 12; ++k) {
    char seconds[8];
    std::snprintf(seconds, sizeof seconds, "%.2f", 0.05 * (k + 1));
    expected += "in/" + std::to_string(k) + ".VAGp -> wav/" + std::to_string(k) +
                ".wav: 22050 Hz, mono, " + seconds + " s\n";
  }
  EXPECT_EQ(first_output, expected);
  EXPECT_EQ(first_error,
            "vag2wav: in/bad.VAGp: the file is shorter than the 48 bytes of a VAG header (37 "
            "bytes)\n"
            "vag2wav: 1 of 13 files failed\n");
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
      {"a disk that fills up without room set aside",
       [](FakeSystem& s) { s.files.disk_space = 60000, s.files.reservations = false; }, "No space"},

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
        one_job = system.terminal.output + system.terminal.error;
        one_job_files = system.files.List();
        EXPECT_EQ(one_job.find(row.failure ? row.failure : "\x01") != std::string::npos,
                  row.failure != nullptr)
            << one_job;
      }
      EXPECT_EQ(system.terminal.output + system.terminal.error, one_job);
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
  EXPECT_EQ(system.terminal.output, "b.VAGp -> b.wav: 22050 Hz, mono, 0.10 s\n");
  EXPECT_EQ(system.terminal.error,
            "vag2wav: a.wav: a.wav is the file being converted\n"
            "vag2wav: 1 of 2 files failed\n");
  EXPECT_EQ(system.files.Find("a.wav")->content, VagOf(440, 0.1));
  EXPECT_EQ(system.files.Find("b.wav")->content.substr(0, 4), "RIFF");
  system.files.AddFile("b.wav", "mine");
  system.terminal.output.clear();
  system.terminal.error.clear();
  EXPECT_EQ(Convert({"b.VAGp"}, system), 1);
  EXPECT_EQ(system.terminal.output, "");
  EXPECT_EQ(system.terminal.error, "vag2wav: b.VAGp: b.wav exists already (--force replaces it)\n");
  EXPECT_EQ(system.files.Find("b.wav")->content, "mine");
  EXPECT_EQ(system.files.List(), (std::vector<std::string>{"a.wav", "b.VAGp", "b.wav"}));
  // A directory where the output goes is no file to replace, and is said to be one first.
  system.files.AddFile("c.VAGp", VagOf(440, 0.1));
  system.files.AddDirectory("c.wav");
  system.terminal.error.clear();
  EXPECT_EQ(Convert({"-f", "c.VAGp"}, system), 1);
  EXPECT_EQ(system.terminal.error, "vag2wav: c.VAGp: c.wav is a directory\n");
}

// An output is never another input of the run either, whichever of the two comes first.
TEST(ConvertTest, NeverReplacesAnotherInputOfTheRun) {
  for (const bool own_input_first : {true, false}) {
    SCOPED_TRACE(own_input_first);
    FakeSystem system;
    system.files.AddFile("x.wav", VagOf(440, 0.1));  // a VAG file named as the output of x.VAGp
    system.files.AddFile("x.VAGp", VagOf(220, 0.1));
    const std::vector<std::string> files = {"x.wav", "x.VAGp"};
    const std::string own = "vag2wav: x.wav: x.wav is the file being converted\n";
    const std::string other = "vag2wav: x.VAGp: x.wav is one of the files being converted\n";
    EXPECT_EQ(
        Convert({"-f", files[own_input_first ? 0 : 1], files[own_input_first ? 1 : 0]}, system), 1);
    EXPECT_EQ(system.terminal.output, "");
    EXPECT_EQ(system.terminal.error,
              (own_input_first ? own + other : other + own) + "vag2wav: 2 of 2 files failed\n");
    EXPECT_EQ(system.files.Find("x.wav")->content, VagOf(440, 0.1));
    EXPECT_EQ(system.files.List(), (std::vector<std::string>{"x.VAGp", "x.wav"}));
  }
}

// A name that does not fit on the disk beside the files staged ahead of it is given again with
// nothing else staged, as on one job: of three equal files, room for the first and its name.
TEST(ConvertTest, GivesANameThatFailsForWantOfRoomAgainAlone) {
  for (const std::string jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    FakeSystem system;
    system.files.AddDirectory("in");
    for (const char* name : {"a", "b", "c"}) {
      system.files.AddFile("in/" + std::string(name) + ".VAGp", VagOf(440, 0.05));
    }
    const std::size_t wav_size = 44 + 1120 * 2;
    system.files.name_cost = 1000;
    system.files.disk_space = 2 * wav_size + 1000 - 1;
    EXPECT_EQ(Convert({"-j", jobs, "-o", "wav", "in/a.VAGp", "in/b.VAGp", "in/c.VAGp"}, system), 1);
    EXPECT_EQ(system.terminal.output, "in/a.VAGp -> wav/a.wav: 22050 Hz, mono, 0.05 s\n");
    const std::string full = std::strerror(ENOSPC);
    EXPECT_EQ(system.terminal.error, "vag2wav: in/b.VAGp: write wav/b.wav: " + full + "\n" +
                                         "vag2wav: in/c.VAGp: write wav/c.wav: " + full + "\n" +
                                         "vag2wav: 2 of 3 files failed\n");
  }
}

// A file whose data ends before its header says converts what is there, with a warning on
// standard error beside its line, and status 0; --info tells it in its description.
TEST(ConvertTest, WarnsOfDataCutShort) {
  FakeSystem system;
  std::string cut = VagOf(440, 0.1);
  cut[14] = '\x7f';  // the data size, big-endian: beyond the file's end
  system.files.AddFile("cut.VAGp", cut);
  EXPECT_EQ(Convert({"cut.VAGp"}, system), 0);
  EXPECT_EQ(system.terminal.output, "cut.VAGp -> cut.wav: 22050 Hz, mono, 0.10 s\n");
  EXPECT_EQ(system.terminal.error,
            "vag2wav: cut.VAGp: warning: data cut short (1280 of 32512 bytes)\n");
  system.terminal.output.clear();
  system.terminal.error.clear();
  EXPECT_EQ(Convert({"-i", "cut.VAGp"}, system), 0);
  EXPECT_EQ(system.terminal.output,
            "cut.VAGp: 22050 Hz, mono, 0.10 s, data cut short (1280 of 32512 bytes)\n");
  EXPECT_EQ(system.terminal.error, "");
  system.terminal.output.clear();
  EXPECT_EQ(Convert({"-qf", "cut.VAGp"}, system), 0);
  EXPECT_EQ(system.terminal.output + system.terminal.error, "");
}

// An input cut short while it is converted fails alone, whenever it is cut, and the batch goes
// on: nothing is mapped, so no read of it can end the process.
TEST(ConvertTest, AnInputThatShrinksFailsAlone) {
  for (const int cut_at_read : {1, 2, 3, 4}) {
    SCOPED_TRACE(cut_at_read);
    FakeSystem system;
    AddSounds(system);
    system.files.map_files = true;
    system.files.AddFile("in/long.VAGp", VagOf(330, 10.0));
    int reads = 0;
    system.files.on_read = [&] {
      if (++reads == cut_at_read) system.files.Truncate("in/long.VAGp", 20000);
    };
    std::vector<std::string> arguments = {"-j1", "-o", "wav", "in/long.VAGp"};
    for (int k = 0; k < 12; ++k) arguments.push_back("in/" + std::to_string(k) + ".VAGp");
    EXPECT_EQ(Convert(arguments, system), 1);
    // Found short by a read, or changed between two blocks that the reads before had fetched.
    const std::string line = system.terminal.error.substr(0, system.terminal.error.find('\n'));
    EXPECT_TRUE(line == "vag2wav: in/long.VAGp: file shrank while it was being read" ||
                line == "vag2wav: in/long.VAGp: file changed while it was being read")
        << line;
    EXPECT_EQ(system.files.mappings, 0);
    for (int k = 0; k < 12; ++k) {
      EXPECT_TRUE(system.files.Find("wav/" + std::to_string(k) + ".wav")) << k;
    }
    EXPECT_FALSE(system.files.Find("wav/long.wav"));
    EXPECT_EQ(system.files.open_handles(), 0);
  }
}

// A WAV file this run wrote is known by more than its number: one that another program makes
// meanwhile under the number of one it removed is another file, which --force replaces.
TEST(ConvertTest, TellsItsOwnOutputFromAFileMadeUnderItsNumber) {
  FakeSystem system;
  system.files.AddDirectory("in");
  system.files.AddFile("in/a.VAGp", VagOf(300, 0.1));
  system.files.AddFile("in/big.VAGp", VagOf(400, 0.5));
  system.files.AddDirectory("wav");
  bool swapped = false;
  system.files.on_read = [&] {
    const std::optional<platform::testing::FakeFileSystem::Node> written =
        system.files.Find("wav/a.wav");
    if (swapped || !written) return;
    swapped = true;
    system.files.RemoveTree("wav/a.wav");
    system.files.AddFile("wav/big.wav", "someone's");
    system.files.Renumber("wav/big.wav", written->number);
  };
  EXPECT_EQ(Convert({"-q", "-f", "-j1", "-o", "wav", "in/a.VAGp", "in/big.VAGp"}, system), 0)
      << system.terminal.error;
  EXPECT_TRUE(swapped);
  EXPECT_EQ(system.files.Find("wav/big.wav")->content.substr(0, 4), "RIFF");
}

// The output directory removed during the run: said once, for the file that found it gone,
// and the files after it counted with it.
TEST(ConvertTest, SaysOnceThatTheOutputDirectoryWentAway) {
  FakeSystem system;
  AddSounds(system);
  system.files.AddDirectory("wav");
  system.files.on_read = [&] {
    if (system.files.Find("wav/2.wav")) system.files.RemoveTree("wav");
  };
  std::vector<std::string> arguments = {"-q", "-j1", "-o", "wav"};
  for (int k = 0; k < 8; ++k) arguments.push_back("in/" + std::to_string(k) + ".VAGp");
  EXPECT_EQ(Convert(arguments, system), 1);
  EXPECT_EQ(system.terminal.error,
            "vag2wav: in/3.VAGp: open wav/3.wav: the output directory was removed during the "
            "run\n"
            "vag2wav: 5 of 8 files failed\n");
}

// Two inputs of one run that make the same WAV file: the second is an error, with or without
// --force, and the first's WAV file stays.
TEST(ConvertTest, RefusesASecondFileForTheSameOutput) {
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force);
    FakeSystem system;
    system.files.AddDirectory("a");
    system.files.AddDirectory("b");
    system.files.AddFile("a/x.VAGp", VagOf(440, 0.1));
    system.files.AddFile("b/x.VAGp", VagOf(220, 0.2));
    std::vector<std::string> arguments = {"-o", "out", "a/x.VAGp", "b/x.VAGp"};
    if (force) arguments.push_back("-f");
    EXPECT_EQ(Convert(arguments, system), 1);
    EXPECT_EQ(system.terminal.output, "a/x.VAGp -> out/x.wav: 22050 Hz, mono, 0.10 s\n");
    EXPECT_EQ(system.terminal.error,
              "vag2wav: b/x.VAGp: out/x.wav was written from a/x.VAGp in this run\n"
              "vag2wav: 1 of 2 files failed\n");
    FakeSystem alone;
    alone.files.AddDirectory("a");
    alone.files.AddFile("a/x.VAGp", VagOf(440, 0.1));
    ASSERT_EQ(Convert({"-o", "out", "a/x.VAGp"}, alone), 0);
    EXPECT_EQ(system.files.Find("out/x.wav")->content, alone.files.Find("out/x.wav")->content);
  }
}

// --info reads the headers and the flags: it writes nothing, makes no directory, and reports
// what a conversion would refuse.
TEST(ConvertTest, DescribesWithoutDecodingOrWriting) {
  FakeSystem system;
  system.files.AddFile("a.VAGp", VagOf(440, 0.1));
  std::string fast = VagOf(440, 0.1);
  for (int k = 16; k < 20; ++k) fast[static_cast<std::size_t>(k)] = '\xff';  // the rate
  system.files.AddFile("fast.VAGp", fast);
  const std::vector<std::string> before = system.files.List();
  EXPECT_EQ(Convert({"--info", "-o", "wav", "a.VAGp", "fast.VAGp"}, system), 1);
  EXPECT_EQ(system.terminal.output,
            "a.VAGp: 22050 Hz, mono, 0.10 s\n"
            "fast.VAGp: 4294967295 Hz, mono, 0.00 s\n");
  EXPECT_EQ(system.terminal.error,
            "vag2wav: fast.VAGp: the sample rate is too high for a WAV file\n"
            "vag2wav: 1 of 2 files failed\n");
  EXPECT_EQ(system.files.List(), before);
}

// "-" is standard input, whose WAV file goes to standard output and its line to standard error;
// -c sends a file's WAV file there too, never to a terminal unless forced.
TEST(ConvertTest, ReadsAndWritesTheStandardStreams) {
  FakeSystem system;
  system.files.AddFile("a.VAGp", VagOf(440, 0.1));
  system.files.AddFile(platform::testing::FakeFileSystem::kStandardInput, VagOf(440, 0.1));
  EXPECT_EQ(Convert({"-o", "out", "a.VAGp"}, system), 0);
  const std::string wav = system.files.Find("out/a.wav")->content;
  system.terminal.output.clear();
  EXPECT_EQ(Convert({"-"}, system), 0);
  EXPECT_EQ(system.terminal.output, wav);
  EXPECT_EQ(system.terminal.error, "stdin -> stdout: 22050 Hz, mono, 0.10 s\n");
  system.terminal.output.clear();
  system.terminal.error.clear();
  EXPECT_EQ(Convert({"-cq", "a.VAGp"}, system), 0);
  EXPECT_EQ(system.terminal.output, wav);
  EXPECT_EQ(system.terminal.error, "");
  // Never onto the input itself, as cat refuses.
  system.terminal.output.clear();
  system.terminal.output_file = platform::FileIdentity{1, system.files.Find("a.VAGp")->number};
  EXPECT_EQ(Convert({"-c", "a.VAGp"}, system), 1);
  EXPECT_EQ(system.terminal.output, "");
  EXPECT_EQ(system.terminal.error, "vag2wav: a.VAGp: input file is output file\n");
  system.terminal.output_file.reset();
  system.terminal.error.clear();
  system.terminal.output_terminal = true;
  EXPECT_EQ(Convert({"-c", "a.VAGp"}, system), 1);
  EXPECT_EQ(system.terminal.output, "");
  EXPECT_EQ(system.terminal.error,
            "vag2wav: a.VAGp: refusing to write a WAV file to a terminal (--force writes it)\n");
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
  EXPECT_EQ(system.terminal.error, "vag2wav: failed to create output directory: mkdir wav: " +
                                       std::string(std::strerror(EACCES)) + "\n");
  EXPECT_FALSE(system.files.Find("wav"));
}

}  // namespace
}  // namespace vag2wav
