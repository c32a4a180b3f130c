// The whole encoder over the in-memory file system: its lines and files whatever the number of
// jobs, what it refuses to replace, its standard streams, and a disk that fills up.
#include "program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/archive.h"
#include "support/fake_system.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

namespace wav2vag {
namespace {

using platform::testing::FakeSystem;
using tonecrate::testing::Text;
using tonecrate::testing::View;

// A WAV file of a tone, 16-bit mono at 22050 Hz.
std::string WavOf(double hz, double seconds) {
  tonecrate::Sound sound;
  sound.sample_rate = 22050;
  sound.channels = 1;
  const auto frames = static_cast<std::size_t>(seconds * 22050);
  for (std::size_t i = 0; i < frames; ++i) {
    sound.samples.push_back(static_cast<std::int16_t>(
        std::lround(9000 * std::sin(2 * 3.141592653589793 * hz * static_cast<double>(i) / 22050))));
  }
  return Text(tonecrate::EncodeWAV(sound).value());
}

void AddWavs(FakeSystem& system) {
  system.files.AddDirectory("in");
  for (int k = 0; k < 8; ++k) {
    system.files.AddFile("in/" + std::to_string(k) + ".wav", WavOf(200 + 60 * k, 0.05 * (k + 1)));
  }
  system.files.AddFile("in/bad.wav", "RIFF, but nothing of a WAV file");
}

std::vector<std::string> Arguments(std::vector<std::string> options) {
  for (int k = 0; k < 8; ++k) {
    options.push_back("in/" + std::to_string(k) + ".wav");
    if (k == 3) options.push_back("in/bad.wav");
  }
  return options;
}

// A WAV file written to while it is encoded fails alone, whenever the write comes, and writes
// nothing; the other files are encoded.
TEST(EncodeTest, AFileThatChangesWhileItIsReadFailsAlone) {
  for (const int change_at_read : {1, 2, 5}) {
    SCOPED_TRACE(change_at_read);
    FakeSystem system;
    AddWavs(system);
    system.files.AddFile("in/long.wav", WavOf(330, 3.0));
    int reads = 0;
    system.files.on_read = [&] {
      if (++reads == change_at_read) system.files.Touch("in/long.wav");
    };
    EXPECT_EQ(
        RunProgram(std::vector<std::string>{"-q", "-j1", "-o", "vag", "in/long.wav", "in/0.wav"},
                   system),
        1);
    EXPECT_EQ(system.terminal.error,
              "wav2vag: in/long.wav: file changed while it was being read\n"
              "wav2vag: 1 of 2 files failed\n");
    EXPECT_FALSE(system.files.Find("vag/long.VAGp"));
    EXPECT_TRUE(system.files.Find("vag/0.VAGp"));
  }
}

// A smpl chunk's loop that plays other than forward, which a VAG file cannot, is refused with
// the ways on; --no-loop encodes the sound without it.
TEST(EncodeTest, RefusesALoopThatPlaysBackward) {
  tonecrate::Sound sound;
  sound.sample_rate = 22050;
  sound.samples.assign(2800, 1000);
  sound.frame_count = sound.samples.size();
  sound.loop = tonecrate::SoundInfo::Loop{100, 2799};
  std::string wav = Text(tonecrate::EncodeWAV(sound).value());
  // The first loop's type, after the sampler's 36 bytes and the loop's cue point id.
  const std::size_t type = wav.find("smpl") + 8 + 36 + 4;
  wav[type] = 1;
  FakeSystem system;
  system.files.AddFile("pingpong.wav", wav);
  EXPECT_EQ(RunProgram(std::vector<std::string>{"-q", "pingpong.wav"}, system), 1);
  EXPECT_EQ(system.terminal.error,
            "wav2vag: pingpong.wav: the smpl chunk's loop plays forward and back (type 1), which "
            "a VAG file cannot: --loop=A:B gives it a loop of its own, --no-loop none\n");
  EXPECT_EQ(RunProgram(std::vector<std::string>{"-q", "--no-loop", "pingpong.wav"}, system), 0);
  EXPECT_TRUE(system.files.Find("pingpong.VAGp"));
}

// --loop-crossfade blends the loop the file is given, or says there is none.
TEST(EncodeTest, CrossfadesTheLoopItIsGiven) {
  FakeSystem system;
  system.files.AddFile("tone.wav", WavOf(330, 1.0));
  EXPECT_EQ(
      RunProgram(std::vector<std::string>{"-q", "--loop-crossfade=0.01s", "tone.wav"}, system), 1);
  EXPECT_EQ(system.terminal.error,
            "wav2vag: tone.wav: --loop-crossfade blends a loop, and the sound has none\n");
  system.terminal.error.clear();
  ASSERT_EQ(
      RunProgram(std::vector<std::string>{"-q", "-o", "plain", "--loop=1000:9000", "tone.wav"},
                 system),
      0);
  ASSERT_EQ(RunProgram(std::vector<std::string>{"-q", "-o", "blended", "--loop=1000:9000",
                                                "--loop-crossfade=500", "tone.wav"},
                       system),
            0)
      << system.terminal.error;
  EXPECT_NE(system.files.Find("blended/tone.VAGp")->content,
            system.files.Find("plain/tone.VAGp")->content);
  EXPECT_EQ(RunProgram(std::vector<std::string>{"-q", "-o", "long", "--loop=1000:9000",
                                                "--loop-crossfade=2000", "tone.wav"},
                       system),
            1);
  EXPECT_EQ(system.terminal.error,
            "wav2vag: tone.wav: a crossfade of 2000 sample frames is longer than the 1000 before "
            "the loop's start, which it blends\n");
}

// --loop=auto finds a loop over whole periods of a tone, says where, from a file or a stream
// alike, and says what else to do where it finds none.
TEST(EncodeTest, FindsALoopWhereAsked) {
  FakeSystem system;
  system.files.AddFile("tone.wav", WavOf(225, 1.0));  // 98 samples a period
  system.files.AddFile(platform::testing::FakeFileSystem::kStandardInput, WavOf(225, 1.0));
  system.files.AddFile("quiet.wav", WavOf(0, 1.0));
  ASSERT_EQ(RunProgram(std::vector<std::string>{"--loop=auto", "tone.wav"}, system), 0)
      << system.terminal.error;
  EXPECT_EQ(system.terminal.output,
            "tone.wav -> tone.VAGp: 22050 Hz, mono, 0.99 s, loop 0.01-0.99 s (sample frames 308 "
            "to 21783), found at sample frames 294 to 21755 of the WAV file\n");
  EXPECT_EQ((21755 + 1 - 294) % 98, 0);
  const std::string vag = system.files.Find("tone.VAGp")->content;
  system.terminal.output.clear();
  EXPECT_EQ(RunProgram(std::vector<std::string>{"-q", "--loop=auto", "-"}, system), 0);
  EXPECT_TRUE(system.terminal.output.substr(48) == vag.substr(48));
  system.terminal.error.clear();
  EXPECT_EQ(RunProgram(std::vector<std::string>{"-q", "--loop=auto", "quiet.wav"}, system), 1);
  EXPECT_EQ(system.terminal.error,
            "wav2vag: quiet.wav: no part of the sound holds its level (within 3 dB) for 2205 "
            "sample frames or more, where a loop could be found: --loop=auto:A:B searches near A "
            "and B, --loop=A:B gives the loop itself\n");
}

TEST(EncodeTest, GivesTheSameLinesAndFilesForEveryNumberOfJobs) {
  std::string first;
  std::vector<std::string> first_files;
  std::string first_vag;
  for (const std::string jobs : {"1", "3", "8"}) {
    SCOPED_TRACE(jobs);
    FakeSystem system;
    AddWavs(system);
    EXPECT_EQ(RunProgram(Arguments({"-j", jobs, "-o", "vag"}), system), 1);
    const std::string lines = system.terminal.output + system.terminal.error;
    if (first.empty()) {
      first = lines;
      first_files = system.files.List();
      first_vag = system.files.Find("vag/7.VAGp")->content;
    }
    EXPECT_EQ(lines, first);
    EXPECT_EQ(system.files.List(), first_files);
    EXPECT_EQ(system.files.Find("vag/7.VAGp")->content, first_vag);
    EXPECT_EQ(system.files.open_handles(), 0);
  }
  std::string expected;
  for (int k = 0; k < 8; ++k) {
    char seconds[8];
    std::snprintf(seconds, sizeof seconds, "%.2f", 0.05 * (k + 1));
    expected += "in/" + std::to_string(k) + ".wav -> vag/" + std::to_string(k) +
                ".VAGp: 22050 Hz, mono, " + seconds + " s\n";
  }
  EXPECT_EQ(first, expected +
                       "wav2vag: in/bad.wav: not a WAV file: it does not begin with RIFF and WAVE\n"
                       "wav2vag: 1 of 9 files failed\n");
  EXPECT_EQ(tonecrate::DecodeVAG(View(first_vag))->sample_rate, 22050u);
}

// An output is never an input of the run, with or without -f, and an existing one stays without
// -f.
TEST(EncodeTest, NeverReplacesAnInputOrAVagFileUnasked) {
  FakeSystem system;
  system.files.AddFile("x.wav", WavOf(300, 0.1));
  system.files.AddFile("x.VAGp", WavOf(400, 0.1));  // a WAV file named as x.wav's output
  system.files.AddFile("y.wav", WavOf(500, 0.1));
  system.files.AddFile("y.VAGp", "mine");
  EXPECT_EQ(RunProgram(std::vector<std::string>{"-f", "x.wav", "x.VAGp"}, system), 1);
  EXPECT_EQ(system.terminal.output, "");
  EXPECT_EQ(system.terminal.error,
            "wav2vag: x.wav: x.VAGp is one of the files being converted\n"
            "wav2vag: x.VAGp: x.VAGp is the file being converted\n"
            "wav2vag: 2 of 2 files failed\n");
  EXPECT_EQ(system.files.Find("x.VAGp")->content, WavOf(400, 0.1));
  system.terminal.error.clear();
  EXPECT_EQ(RunProgram(std::vector<std::string>{"y.wav"}, system), 1);
  EXPECT_EQ(system.terminal.error, "wav2vag: y.wav: y.VAGp exists already (--force replaces it)\n");
  EXPECT_EQ(system.files.Find("y.VAGp")->content, "mine");
}

// "-" reads standard input and writes standard output, never onto the input itself.
TEST(EncodeTest, ReadsAndWritesTheStandardStreams) {
  FakeSystem system;
  system.files.AddFile("a.wav", WavOf(440, 0.1));
  system.files.AddFile(platform::testing::FakeFileSystem::kStandardInput, WavOf(440, 0.1));
  ASSERT_EQ(RunProgram(std::vector<std::string>{"-q", "-o", "out", "a.wav"}, system), 0);
  const std::string vag = system.files.Find("out/a.VAGp")->content;
  EXPECT_EQ(RunProgram(std::vector<std::string>{"-"}, system), 0);
  // From standard input the header has no name.
  EXPECT_EQ(system.terminal.output.substr(48), vag.substr(48));
  EXPECT_EQ(system.terminal.error, "stdin -> stdout: 22050 Hz, mono, 0.10 s\n");
  system.terminal.output.clear();
  system.terminal.error.clear();
  system.terminal.output_file = platform::FileIdentity{1, system.files.Find("a.wav")->number};
  EXPECT_EQ(RunProgram(std::vector<std::string>{"-c", "a.wav"}, system), 1);
  EXPECT_EQ(system.terminal.output, "");
  EXPECT_EQ(system.terminal.error, "wav2vag: a.wav: input file is output file\n");
}

// A disk that fills up fails the files that do not fit, the same ones on any number of jobs,
// and leaves no partial file.
TEST(EncodeTest, RunsOutOfDiskSpaceAsOneJobDoes) {
  std::string one_job;
  std::vector<std::string> one_job_files;
  for (const std::string jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    FakeSystem system;
    AddWavs(system);
    system.files.disk_space = 3000;
    EXPECT_EQ(RunProgram(Arguments({"-j", jobs, "-o", "vag"}), system), 1);
    const std::string lines = system.terminal.output + system.terminal.error;
    if (one_job.empty()) {
      one_job = lines;
      one_job_files = system.files.List();
      EXPECT_NE(one_job.find(std::strerror(ENOSPC)), std::string::npos) << one_job;
    }
    EXPECT_EQ(lines, one_job);
    EXPECT_EQ(system.files.List(), one_job_files);
  }
}

}  // namespace
}  // namespace wav2vag
