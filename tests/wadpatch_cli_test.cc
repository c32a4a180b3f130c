// Runs the built wadpatch as a modder does: on the example archive and on an archive of game 2,
// with VAG files and WAV files; the patched archives carved back by the built wadcarve, byte for
// byte.
#include <gtest/gtest.h>

#include <algorithm>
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

  // A carved file of game 1's archive as a game 2 or 3 archive holds it: "pGAV", little-endian.
  std::string LittleEndian(const std::string& name) {
    std::string little = Read("out/" + name + ".VAGp");
    little.replace(0, 4, "pGAV");
    for (const std::size_t word : {4u, 12u, 16u}) {
      std::swap(little[word], little[word + 3]);
      std::swap(little[word + 1], little[word + 2]);
    }
    return little;
  }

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
  const std::string little = LittleEndian("BEEP-440");
  const tonecrate::testing::PackedArchive archive =
      tonecrate::testing::Pack(2, {{"FIRST-SOUND1", little}, {"SECOND-SOUND", little}});
  dir_.Write("two.wad", archive.wad);
  dir_.Write("two.dir", archive.dict);
  const ProcessResult patched = Patch({"--wad=two.wad", "--dict=two.dir", "--game=2", "--in-place",
                                       "-q", "SECOND-SOUND=out/BEEP-523.VAGp"});
  EXPECT_EQ(patched.out + patched.err, "");
  ASSERT_EQ(patched.exit_status, 0);
  ASSERT_EQ(Carve("two.wad", "two.dir", "two", "2").exit_status, 0);
  std::string expected = LittleEndian("BEEP-523");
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

// A folder of every carved and converted sound of an archive of each game goes back as it is;
// with one sound edited, exactly that one goes back, as its NAME=FILE would put it; a file that
// names no entry is said, and an error with --strict; --dry-run writes nothing.
TEST_F(WadpatchTest, RepacksAFolderOfEveryGame) {
  for (const int game : {1, 2, 3}) {
    SCOPED_TRACE(game);
    const std::string g = std::to_string(game);
    const std::string wad = "g" + g + ".wad";
    const std::string dict = "g" + g + ".dir";
    const std::string folder = "g" + g;
    if (game == 1) {
      dir_.Write(wad, Read("tones.wad"));
      dir_.Write(dict, Read("tones.dir"));
    } else {
      const tonecrate::testing::PackedArchive archive = tonecrate::testing::Pack(
          static_cast<std::int8_t>(game), {{"FIRST-SOUND1", LittleEndian("BEEP-440")},
                                           {"SECOND-SOUND", LittleEndian("BEEP-659")},
                                           {"THIRD-SOUND1", LittleEndian("HUM-LOOP")}});
      dir_.Write(wad, archive.wad);
      dir_.Write(dict, archive.dict);
    }
    ASSERT_EQ(Carve(wad, dict, folder, g).exit_status, 0);
    std::vector<std::string> carved;
    for (const auto& file : std::filesystem::directory_iterator(dir_.path() / folder)) {
      carved.push_back(folder + "/" + file.path().filename().string());
    }
    std::sort(carved.begin(), carved.end());
    std::vector<std::string> convert = {"-q", "-o", folder};
    convert.insert(convert.end(), carved.begin(), carved.end());
    ASSERT_EQ(RunProcess(VAG2WAV_BINARY, convert, dir_.path()).exit_status, 0);
    const std::string count = std::to_string(carved.size());
    const std::vector<std::string> archive = {"--wad=" + wad, "--dict=" + dict, "--game=" + g};
    const auto patch = [&](std::vector<std::string> more) {
      more.insert(more.begin(), archive.begin(), archive.end());
      return Patch(more);
    };

    const ProcessResult unchanged = patch({"--from=" + folder, "-o", "same.wad"});
    EXPECT_EQ(unchanged.out, "0 replaced (0 grown), " + count + " unchanged, 0 unmatched\n");
    EXPECT_EQ(unchanged.err, "");
    EXPECT_EQ(unchanged.exit_status, 0);
    EXPECT_EQ(Read("same.wad"), Read(wad));

    // The second sound edited in its WAV file, which is written after its VAG file.
    const std::string second = carved[1].substr(0, carved[1].size() - 5);
    dir_.Write(second + ".wav", Read(carved[0].substr(0, carved[0].size() - 5) + ".wav"));
    const ProcessResult named = patch({"-q", "-o", "named.wad", "#2=" + second + ".wav"});
    ASSERT_EQ(named.exit_status, 0) << named.err;
    dir_.Write(folder + "/TYPO.wav", "");
    const ProcessResult edited = patch({"--from=" + folder, "-o", "edited.wad"});
    EXPECT_TRUE(edited.out.starts_with(second + ".wav -> #2: ")) << edited.out;
    EXPECT_TRUE(edited.out.ends_with("\n1 replaced (0 grown), " +
                                     std::to_string(carved.size() - 1) +
                                     " unchanged, 1 unmatched\n"))
        << edited.out;
    EXPECT_EQ(edited.err, "wadpatch: " + folder + "/TYPO.wav: names no entry of the archive\n" +
                              "wadpatch: " + second + ".wav: holds another sound than " + second +
                              ".VAGp, which was written to earlier: this one is taken\n");
    EXPECT_EQ(edited.exit_status, 0);
    EXPECT_EQ(Read("edited.wad"), Read("named.wad"));

    const ProcessResult strict = patch({"--from=" + folder, "--strict", "-o", "strict.wad"});
    EXPECT_EQ(strict.err, "wadpatch: " + folder + "/TYPO.wav: names no entry of the archive\n" +
                              "wadpatch: " + folder +
                              ": 1 file names no entry (--strict): nothing is written\n");
    EXPECT_EQ(strict.exit_status, 1);
    const ProcessResult dry = patch({"--from=" + folder, "-n", "-o", "dry.wad"});
    EXPECT_TRUE(dry.out.ends_with(": nothing written (--dry-run)\n")) << dry.out;
    EXPECT_EQ(dry.exit_status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "strict.wad"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "dry.wad"));
    for (const char* file : {"same.wad", "named.wad", "edited.wad"}) {
      std::filesystem::remove(dir_.path() / file);
    }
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
