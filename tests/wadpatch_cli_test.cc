// Runs the built wadpatch as a modder does: on the example archive and on an archive of game 2,
// with VAG files and WAV files; the patched archives carved back by the built wadcarve, byte for
// byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/archive.h"
#include "support/golden.h"
#include "support/subprocess.h"
#include "support/synthetic_vag.h"
#include "support/temp_dir.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

namespace {

using platform::testing::ProcessResult;
using platform::testing::ReadFileBytes;
using platform::testing::RunProcess;
using platform::testing::TempDir;

const std::filesystem::path kTestData = WADCARVE_TESTDATA_DIR;
const std::string kExamples = WADCARVE_EXAMPLES_DIR;
const std::vector<std::string> kSounds = {"BEEP-440", "BEEP-523", "BEEP-659", "SWEEP-UP",
                                          "HUM-LOOP"};

class WadpatchTest : public ::testing::Test {
 protected:
  // The example archive carved into out/, its sounds as WAV files in wav/.
  void SetUp() override {
    std::filesystem::copy_file(kExamples + "/tones.wad", dir_.path() / "tones.wad");
    std::filesystem::copy_file(kExamples + "/tones.dir", dir_.path() / "tones.dir");
    ASSERT_EQ(Carve("tones.wad", "tones.dir", "out").exit_status, 0);
    std::vector<std::string> arguments = {"-q", "-o", "wav"};
    for (const std::string& name : kSounds) arguments.push_back("out/" + name + ".VAGp");
    ASSERT_EQ(RunProcess(VAG2WAV_BINARY, arguments, dir_.path()).exit_status, 0);
  }

  ProcessResult Carve(const std::string& wad, const std::string& dict, const std::string& out,
                      const std::string& game = "1") {
    return RunProcess(WADCARVE_BINARY,
                      {"--wad", wad, "--dict", dict, "--game", game, "--output", out}, dir_.path());
  }

  ProcessResult Patch(std::vector<std::string> arguments) {
    return RunProcess(WADPATCH_BINARY, arguments, dir_.path());
  }

  std::string Read(const std::string& name) { return ReadFileBytes(dir_.path() / name); }

  TempDir dir_;
};

// A sound replaced by its own WAV file, edited, in place: the patched archive carves to the
// same files but that one, which is what wav2vag makes of the WAV file for its slot, with the
// slot's zeros after it; the dictionary stays as it was.
TEST_F(WadpatchTest, ReplacesASoundInPlace) {
  ASSERT_EQ(
      RunProcess(WAV2VAG_BINARY,
                 {"-q", "-o", "new", "--like=out/BEEP-523.VAGp", "wav/BEEP-440.wav"}, dir_.path())
          .exit_status,
      0);
  const ProcessResult patched = Patch({"--wad=tones.wad", "--dict=tones.dir", "--game=1", "-o",
                                       "patched.wad", "BEEP-523=wav/BEEP-440.wav"});
  EXPECT_EQ(patched.out,
            "BEEP-523=wav/BEEP-440.wav -> #2: 22050 Hz, mono, 0.40 s, in its slot of 6144 "
            "bytes\n");
  EXPECT_EQ(patched.err, "");
  ASSERT_EQ(patched.exit_status, 0);
  ASSERT_EQ(Carve("patched.wad", "tones.dir", "again").exit_status, 0);
  for (const std::string& name : kSounds) {
    const std::string file = Read("again/" + name + ".VAGp");
    if (name != "BEEP-523") {
      EXPECT_EQ(file, Read("out/" + name + ".VAGp")) << name;
      continue;
    }
    std::string expected = Read("new/BEEP-440.VAGp");
    expected.resize(Read("out/BEEP-523.VAGp").size(), '\0');
    EXPECT_EQ(file, expected);
  }
  EXPECT_EQ(Read("patched.wad").size(), Read("tones.wad").size());
}

// A longer sound moves the sounds after it by whole sectors, and the dictionary's fields with
// them; the last sound grows the archive alone, by whole sectors. wadcarve carves both to the same
// names.
TEST_F(WadpatchTest, GrowsASlotAndTheArchive) {
  dir_.Write(
      "long.VAGp",
      tonecrate::testing::Text(tonecrate::testing::MakeVagFile(
          "LONG", 22050,
          tonecrate::testing::MakeAdpcmFrames(tonecrate::testing::Tone(200, 900, 2, 22050)))));
  const ProcessResult patched =
      Patch({"--wad=tones.wad", "--dict=tones.dir", "--game=1", "-o", "patched.wad",
             "--output-dict=patched.dir", "#1=wav/HUM-LOOP.wav", "HUM-LOOP=long.VAGp"});
  EXPECT_EQ(patched.out,
            "#1=wav/HUM-LOOP.wav -> #1: 22050 Hz, mono, 0.97 s, loop 0.04-0.97 s (sample frames "
            "812 to 21391), its slot grown from 6144 to 12288 bytes\n"
            "HUM-LOOP=long.VAGp -> #5: 22050 Hz, mono, 2.00 s, its slot grown from 12288 to "
            "26624 bytes\n");
  EXPECT_EQ(patched.err, "");
  ASSERT_EQ(patched.exit_status, 0);
  const std::string dict = Read("tones.dir");
  const std::string rewritten = Read("patched.dir");
  ASSERT_EQ(rewritten.size(), dict.size());
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    // The names stay, the fields of the moved pieces gain the three sectors more of the first.
    EXPECT_EQ(rewritten.substr(k * 12 + 4, 8), dict.substr(k * 12 + 4, 8));
    EXPECT_EQ(static_cast<unsigned char>(rewritten[k * 12]),
              static_cast<unsigned char>(dict[k * 12]) + (k == 0 ? 0 : 3));
  }
  ASSERT_EQ(Carve("patched.wad", "patched.dir", "again").exit_status, 0);
  for (const char* name : {"BEEP-523", "BEEP-659", "SWEEP-UP"}) {
    EXPECT_EQ(Read("again/" + std::string(name) + ".VAGp"),
              Read("out/" + std::string(name) + ".VAGp"))
        << name;
  }
  // The last grows by whole sectors too, zeros after the file.
  std::string padded = Read("long.VAGp");
  padded.resize(26624, '\0');
  EXPECT_EQ(Read("again/HUM-LOOP.VAGp"), padded);
  EXPECT_EQ(Read("again/BEEP-440.VAGp").size(), 12288u);
  // wadcarve lists the patched archive under the same names as the old.
  const ProcessResult listed =
      RunProcess(WADCARVE_BINARY, {"--wad", "patched.wad", "--dict", "patched.dir", "--game", "1"},
                 dir_.path());
  const ProcessResult old = RunProcess(
      WADCARVE_BINARY, {"--wad", "tones.wad", "--dict", "tones.dir", "--game", "1"}, dir_.path());
  EXPECT_EQ(listed.out, old.out);
  // A refusal writes nothing.
  const ProcessResult refused = Patch({"--wad=tones.wad", "--dict=tones.dir", "--game=1", "-o",
                                       "patched.wad", "#2=out/BEEP-659.VAGp"});
  EXPECT_EQ(refused.err,
            "wadpatch: patched.wad: patched.wad exists already (--force replaces it)\n");
  EXPECT_EQ(refused.exit_status, 1);
}

// A game-2 archive, patched in place on disk: the little-endian header of the archive, from a
// big-endian VAG file.
TEST_F(WadpatchTest, PatchesAGameTwoArchiveInPlace) {
  const std::string big = Read("out/BEEP-440.VAGp");
  std::string little = big;
  little.replace(0, 4, "pGAV");
  for (const std::size_t word : {4u, 12u, 16u}) {
    std::swap(little[word], little[word + 3]);
    std::swap(little[word + 1], little[word + 2]);
  }
  const tonecrate::testing::PackedArchive archive =
      tonecrate::testing::Pack(2, {{"FIRST-SOUND1", little}, {"SECOND-SOUND", little}});
  dir_.Write("two.wad", archive.wad);
  dir_.Write("two.dir", archive.dict);
  const ProcessResult patched = Patch({"--wad=two.wad", "--dict=two.dir", "--game=2", "--in-place",
                                       "-q", "SECOND-SOUND=out/BEEP-523.VAGp"});
  EXPECT_EQ(patched.out + patched.err, "");
  ASSERT_EQ(patched.exit_status, 0);
  ASSERT_EQ(Carve("two.wad", "two.dir", "two", "2").exit_status, 0);
  std::string expected = Read("out/BEEP-523.VAGp");
  expected.replace(0, 4, "pGAV");
  for (const std::size_t word : {4u, 12u, 16u}) {
    std::swap(expected[word], expected[word + 3]);
    std::swap(expected[word + 1], expected[word + 2]);
  }
  expected.resize(archive.wad.size() - archive.wad.size() / 2, '\0');
  EXPECT_EQ(Read("two/SECOND-SOUND.VAGp"), expected);
  EXPECT_EQ(Read("two.dir"), archive.dict);
}

// A WAV file without a loop (a sound editor dropped its smpl chunk) takes over the loop of the
// sound it replaces only where that cuts nothing of it: a longer or a shorter sound is refused
// with the loop, the new sound and the ways on, which give it the whole sound.
TEST_F(WadpatchTest, TakesOverALoopOnlyWhereItCutsNothing) {
  tonecrate::Result<tonecrate::Sound> hum =
      tonecrate::DecodeVAG(tonecrate::testing::View(Read("out/HUM-LOOP.VAGp")));
  ASSERT_TRUE(hum);
  hum->loop.reset();
  const auto write = [&](const std::string& name, std::vector<std::int16_t> samples) {
    tonecrate::Sound sound = *hum;
    sound.samples = std::move(samples);
    sound.frame_count = sound.samples.size();
    dir_.Write(name, tonecrate::testing::Text(tonecrate::EncodeWAV(sound).value()));
  };
  std::vector<std::int16_t> twice = hum->samples;
  twice.insert(twice.end(), hum->samples.begin(), hum->samples.end());
  write("same.wav", hum->samples);
  write("longer.wav", twice);
  write("shorter.wav",
        std::vector<std::int16_t>(hum->samples.begin(), hum->samples.begin() + 11025));
  const std::vector<std::string> inputs = {
      "--wad=tones.wad", "--dict=tones.dir",   "--game=1", "-f", "-o",
      "p.wad",           "--output-dict=p.dir"};
  const std::string loop =
      "the sound it replaces loops from 0.04 s to 0.97 s (sample frames 812 to 21391), and the "
      "new sound, without a loop of its own, ";
  const std::string ways = ": --loop=A:B gives it a loop of its own, --no-loop none\n";
  const struct {
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
  } cases[] = {
      {{"HUM-LOOP=same.wav"},
       "HUM-LOOP=same.wav -> #5: 22050 Hz, mono, 0.97 s, loop 0.04-0.97 s (sample frames 812 to "
       "21391), in its slot of 12288 bytes\n",
       ""},
      {{"HUM-LOOP=longer.wav"},
       "",
       "wadpatch: HUM-LOOP=longer.wav: " + loop +
           "runs on to 1.94 s (42784 sample frames): that loop would cut it at 0.97 s" + ways},
      {{"HUM-LOOP=shorter.wav"},
       "",
       "wadpatch: HUM-LOOP=shorter.wav: " + loop +
           "ends before that loop does, at 0.50 s (11025 sample frames)" + ways},
      {{"--no-loop", "HUM-LOOP=longer.wav"},
       "HUM-LOOP=longer.wav -> #5: 22050 Hz, mono, 1.94 s, its slot grown from 12288 to 24576 "
       "bytes\n",
       ""},
      {{"--loop=0:41999", "HUM-LOOP=longer.wav"},
       "HUM-LOOP=longer.wav -> #5: 22050 Hz, mono, 1.91 s, loop 0.00-1.91 s (sample frames 28 to "
       "42027), its slot grown from 12288 to 24576 bytes\n",
       ""},
      {{"--loop=auto", "HUM-LOOP=longer.wav"},
       "HUM-LOOP=longer.wav -> #5: 22050 Hz, mono, 1.93 s, loop 0.05-1.93 s (sample frames 1008 to "
       "42503), found at sample frames 1007 to 42488 of the WAV file, its slot grown from 12288 "
       "to 24576 bytes\n",
       ""},
  };
  for (const auto& row : cases) {
    std::vector<std::string> arguments = inputs;
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    SCOPED_TRACE(arguments.back());
    const ProcessResult patched = Patch(arguments);
    EXPECT_EQ(patched.out, row.out);
    EXPECT_EQ(patched.err, row.err);
    EXPECT_EQ(patched.exit_status, row.err.empty() ? 0 : 1);
  }
}

TEST_F(WadpatchTest, ShowsItsHelpAndVersion) {
  const ProcessResult help = Patch({"--help"});
  EXPECT_EQ(help.out, tonecrate::testing::Golden(kTestData / "help/wadpatch.txt", help.out));
  EXPECT_EQ(help.exit_status, 0);
  const ProcessResult usage = Patch({"--wad=tones.wad"});
  EXPECT_EQ(usage.err,
            "wadpatch: no dictionary (--dict=DIR)\nTry 'wadpatch --help' for more information.\n");
  EXPECT_EQ(usage.exit_status, 2);
}

}  // namespace
