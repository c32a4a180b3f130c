// Runs the built vag2wav as its users do, on files that the built wadcarve carved, and lets
// Python's wave module, which no one here wrote, read the WAV files back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/archive.h"
#include "support/golden.h"
#include "support/subprocess.h"
#include "support/synthetic_vag.h"
#include "support/system_messages.h"
#include "support/temp_dir.h"

namespace {

using platform::testing::ProcessResult;
using platform::testing::ReadFileBytes;
using platform::testing::TempDir;
using tonecrate::testing::Text;

const std::filesystem::path kTestData = WADCARVE_TESTDATA_DIR;
const std::string kExamples = WADCARVE_EXAMPLES_DIR;

// What a full run over kExampleFiles prints, line for line in the same order. Tests compare it
// whole, so the two constants must change together.
const std::string kExampleLines =
    "out/BEEP-440.VAGp -> out/BEEP-440.wav: 22050 Hz, mono, 0.40 s\n"
    "out/BEEP-523.VAGp -> out/BEEP-523.wav: 22050 Hz, mono, 0.40 s\n"
    "out/BEEP-659.VAGp -> out/BEEP-659.wav: 22050 Hz, mono, 0.40 s\n"
    "out/SWEEP-UP.VAGp -> out/SWEEP-UP.wav: 22050 Hz, mono, 0.80 s\n";
const std::vector<std::string> kExampleFiles = {"out/BEEP-440.VAGp", "out/BEEP-523.VAGp",
                                                "out/BEEP-659.VAGp", "out/SWEEP-UP.VAGp"};

// Every test gets its own directory with freshly carved files, and the programs run inside it.
// That is why the tests use relative names such as out/BEEP-440.VAGp, which also appear unchanged
// in the expected messages.
class Vag2wavTest : public ::testing::Test {
 protected:
  // The example archive, carved into out/.
  void SetUp() override {
    const ProcessResult carved =
        platform::testing::RunProcess(WADCARVE_BINARY,
                                      {"--wad", kExamples + "/tones.wad", "--dict",
                                       kExamples + "/tones.dir", "--game", "1", "--output", "out"},
                                      dir_.path());
    // A fatal failure in SetUp keeps the test body from running, so a broken carve is not reported
    // as a string of vag2wav failures.
    ASSERT_EQ(carved.exit_status, 0) << carved.out;
  }

  // Puts the options before the files. A test that needs another order passes the whole command
  // line as `options` and leaves `files` empty.
  ProcessResult Run(std::vector<std::string> options, const std::vector<std::string>& files) {
    options.insert(options.end(), files.begin(), files.end());
    return platform::testing::RunProcess(VAG2WAV_BINARY, options, dir_.path());
  }

  // Compares both streams in full. Leaving out `err` still asserts something: that nothing was
  // written to standard error.
  void ExpectRun(std::vector<std::string> options, const std::vector<std::string>& files,
                 const std::string& out, int exit_status, const std::string& err = "") {
    const ProcessResult result = Run(std::move(options), files);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.exit_status, exit_status);
  }

  // What Python's wave module reads: "rate channels frames".
  std::string ReadByWave(const std::string& name) {
    // The script also prints a fourth number, the bytes per sample, so 16-bit output ends in 2.
    // Callers must check python_ first, as it is dereferenced here.
    const ProcessResult result = platform::testing::RunProcess(
        *python_,
        {"-c",
         "import sys, wave\n"
         "w = wave.open(sys.argv[1])\n"
         "print(w.getframerate(), w.getnchannels(), w.getnframes(), w.getsampwidth())",
         name},
        dir_.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result.out;
  }

  TempDir dir_;
  // Empty where python3 is not found; tests then leave out only the part that reads the files
  // back.
  std::optional<std::filesystem::path> python_ = platform::testing::FindProgram("python3");
};

TEST_F(Vag2wavTest, ConvertsTheCarvedExampleIntoWavFilesThatOthersRead) {
  ExpectRun({}, kExampleFiles, kExampleLines, 0);
  // Without Python the rest is skipped, as without ffmpeg; a Windows build never has it here.
  if (!python_) {
#ifndef _WIN32
    // The conversion above has been checked by now, and a failure there still counts although the
    // test is skipped here.
    GTEST_SKIP() << "python3 is not installed";
#endif
    return;
  }
  // An ADPCM frame decodes to 28 samples, so the lengths are whole multiples: 316 * 28 = 8848 and
  // 631 * 28 = 17668. At 22050 Hz they round to the 0.40 s and 0.80 s printed.
  EXPECT_EQ(ReadByWave("out/BEEP-440.wav"), "22050 1 8848 2\n");
  EXPECT_EQ(ReadByWave("out/SWEEP-UP.wav"), "22050 1 17668 2\n");
}

TEST_F(Vag2wavTest, NeverReplacesAWavFileUnlessForced) {
  // Content that is no WAV file makes any overwriting show.
  dir_.Write("out/BEEP-523.wav", "mine");
  // The refused file counts as a failure and makes the exit status 1, but the three others are
  // still converted.
  ExpectRun({}, kExampleFiles,
            "out/BEEP-440.VAGp -> out/BEEP-440.wav: 22050 Hz, mono, 0.40 s\n"
            "out/BEEP-659.VAGp -> out/BEEP-659.wav: 22050 Hz, mono, 0.40 s\n"
            "out/SWEEP-UP.VAGp -> out/SWEEP-UP.wav: 22050 Hz, mono, 0.80 s\n",
            1,
            "vag2wav: out/BEEP-523.VAGp: out/BEEP-523.wav exists already (--force replaces it)\n"
            "vag2wav: 1 of 4 files failed\n");
  EXPECT_EQ(dir_.Read("out/BEEP-523.wav"), "mine");
  // Each of the others was written once, and is refused now.
  ExpectRun({}, kExampleFiles, "", 1,
            "vag2wav: out/BEEP-440.VAGp: out/BEEP-440.wav exists already (--force replaces it)\n"
            "vag2wav: out/BEEP-523.VAGp: out/BEEP-523.wav exists already (--force replaces it)\n"
            "vag2wav: out/BEEP-659.VAGp: out/BEEP-659.wav exists already (--force replaces it)\n"
            "vag2wav: out/SWEEP-UP.VAGp: out/SWEEP-UP.wav exists already (--force replaces it)\n"
            "vag2wav: 4 of 4 files failed\n");
  ExpectRun({"--force"}, kExampleFiles, kExampleLines, 0);
  // The first four bytes of a WAV file show that "mine" was replaced this time.
  EXPECT_EQ(dir_.Read("out/BEEP-523.wav").substr(0, 4), "RIFF");
}

TEST_F(Vag2wavTest, WritesIntoAnOutputDirectoryOrNothingAtAll) {
  // Neither sub nor sub/wav exists yet, so the run has to make both levels. The trailing slash is
  // not doubled in the printed names.
  ExpectRun({"-o", "sub/wav/"}, kExampleFiles,
            "out/BEEP-440.VAGp -> sub/wav/BEEP-440.wav: 22050 Hz, mono, 0.40 s\n"
            "out/BEEP-523.VAGp -> sub/wav/BEEP-523.wav: 22050 Hz, mono, 0.40 s\n"
            "out/BEEP-659.VAGp -> sub/wav/BEEP-659.wav: 22050 Hz, mono, 0.40 s\n"
            "out/SWEEP-UP.VAGp -> sub/wav/SWEEP-UP.wav: 22050 Hz, mono, 0.80 s\n",
            0);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "sub" / "wav" / "SWEEP-UP.wav"));
  // A directory that cannot be written into is said once, by its own name.
  dir_.Write("plain", "a plain file");
  // The directory fails as a whole, so there is one message and no count of failed files, unlike
  // when single inputs fail.
  ExpectRun({"-o", "plain"}, kExampleFiles, "", 1,
            "vag2wav: open plain: " +
                platform::testing::Describe(platform::testing::Failure::kPlainFileOnTheWay) + "\n");
#ifndef _WIN32
  // A single name of 4098 bytes is longer than the system accepts. The expected text comes from
  // strerror because its wording differs between systems.
  const std::string too_long(4098, 'd');
  ExpectRun({"-o", too_long}, kExampleFiles, "", 1,
            "vag2wav: open " + too_long + ": " + std::strerror(ENAMETOOLONG) + "\n");
#endif
  // --info describes, and neither writes nor makes a directory.
  const std::vector<std::string> before = dir_.List();
  ExpectRun({"--info", "--output=elsewhere"}, kExampleFiles,
            "out/BEEP-440.VAGp: 22050 Hz, mono, 0.40 s\n"
            "out/BEEP-523.VAGp: 22050 Hz, mono, 0.40 s\n"
            "out/BEEP-659.VAGp: 22050 Hz, mono, 0.40 s\n"
            "out/SWEEP-UP.VAGp: 22050 Hz, mono, 0.80 s\n",
            0);
  EXPECT_EQ(dir_.List(), before);
}

TEST_F(Vag2wavTest, GoesOnAfterAFileThatFails) {
  // These 21 bytes begin like a VAG file but end before its 48-byte header does.
  dir_.Write("out/broken.VAGp", "VAGp and nothing more");
  std::vector<std::string> files = kExampleFiles;
  // The two bad files become the second and third of six, so good files stand on both sides of
  // them. With three jobs, lines and messages must still come out in the order of the arguments.
  files.insert(files.begin() + 1, {"out/broken.VAGp", "out/missing.VAGp"});
  ExpectRun({"-j", "3"}, files, kExampleLines, 1,
            "vag2wav: out/broken.VAGp: the file is shorter than the 48 bytes of a VAG header (21 "
            "bytes)\n"
            "vag2wav: out/missing.VAGp: " +
                platform::testing::Describe(platform::testing::Failure::kNoSuchFile) + "\n" +
                "vag2wav: 2 of 6 files failed\n");
  // A failed input must not leave an empty or partial WAV file behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "out" / "broken.wav"));
}

// Runs as their users see them, kept as golden files.
TEST_F(Vag2wavTest, RunsAsItsGoldenTranscripts) {
  dir_.Write("out/broken.VAGp", "VAGp and nothing more");
  // The same base name in a second directory: with -o both inputs map to same/BEEP-440.wav.
  dir_.Write("again/BEEP-440.VAGp", dir_.Read("out/BEEP-440.VAGp"));
  struct Row {
    const char* golden;
    std::vector<std::string> arguments;
  };
  // The rows share one directory and run in this order. The rows that convert write to different
  // places (out, quiet, same), so no row meets a WAV file left by an earlier one.
  const Row rows[] = {
      {"runs/vag2wav-batch.txt",
       {"-j", "2", "out/BEEP-440.VAGp", "out/broken.VAGp", "out/SWEEP-UP.VAGp", "--force"}},
      {"runs/vag2wav-quiet.txt",
       {"-q", "-o", "quiet", "out/BEEP-440.VAGp", "out/broken.VAGp", "out/SWEEP-UP.VAGp"}},
      {"runs/vag2wav-same-output.txt",
       {"-f", "-o", "same", "out/BEEP-440.VAGp", "again/BEEP-440.VAGp"}},
      {"runs/vag2wav-info.txt", {"--info", "-j0", "out/BEEP-440.VAGp", "out/SWEEP-UP.VAGp"}},
      {"runs/vag2wav-usage-error.txt", {"-c", "out/BEEP-440.VAGp", "out/SWEEP-UP.VAGp"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.golden);
    const std::string transcript =
        platform::testing::Transcript("vag2wav", row.arguments, Run(row.arguments, {}));
    EXPECT_EQ(transcript, tonecrate::testing::Golden(kTestData / row.golden, transcript));
  }
}

// "-" reads standard input and writes standard output, as -c does for a file: the bytes of the
// WAV file a conversion into a directory writes, the file's line on standard error.
TEST_F(Vag2wavTest, ConvertsBetweenTheStandardStreams) {
  // The WAV files written here are the reference for both streams below, so the test stops if they
  // cannot be made.
  ASSERT_EQ(Run({"-q", "-o", "wav"}, kExampleFiles).exit_status, 0);
  const std::string wav = dir_.Read("wav/SWEEP-UP.wav");
  // The last argument is the file that becomes the program's standard input.
  const ProcessResult piped = platform::testing::RunProcess(
      VAG2WAV_BINARY, {"-"}, dir_.path(), platform::testing::OutputTarget::kCapture,
      dir_.path() / "out" / "SWEEP-UP.VAGp");
  EXPECT_EQ(piped.out, wav);
  // The report moves to standard error because standard output carries the WAV bytes, and a line
  // among them would spoil the comparison with the file.
  EXPECT_EQ(piped.err, "stdin -> stdout: 22050 Hz, mono, 0.80 s\n");
  EXPECT_EQ(piped.exit_status, 0);
  const ProcessResult to_stdout = Run({"-c"}, {"out/SWEEP-UP.VAGp"});
  EXPECT_EQ(to_stdout.out, wav);
  EXPECT_EQ(to_stdout.err, "out/SWEEP-UP.VAGp -> stdout: 22050 Hz, mono, 0.80 s\n");
  EXPECT_EQ(to_stdout.exit_status, 0);
}

#ifndef _WIN32
// Standard output onto the input itself, appended to or opened for both, from the file or from
// standard input: refused as cat refuses it, and the input stays as it was.
TEST_F(Vag2wavTest, RefusesToWriteOntoItsOwnInput) {
  const std::string vag = dir_.Read("out/SWEEP-UP.VAGp");
  // Both >> and 1<> open the file without truncating it, whereas a plain > would have the shell
  // empty the input before the program started. The exec replaces the shell, so the exit status is
  // the program's own.
  for (const char* command : {"exec \"$0\" -c out/SWEEP-UP.VAGp >> out/SWEEP-UP.VAGp",
                              "exec \"$0\" -c out/SWEEP-UP.VAGp 1<> out/SWEEP-UP.VAGp",
                              "exec \"$0\" - < out/SWEEP-UP.VAGp >> out/SWEEP-UP.VAGp"}) {
    SCOPED_TRACE(command);
    // The argument after the command becomes $0, which spares the script from quoting the
    // program's path itself.
    const ProcessResult result =
        platform::testing::RunProcess("/bin/sh", {"-c", command, VAG2WAV_BINARY}, dir_.path());
    // Only the third command holds " - " with a space on each side; " -c " does not match. The
    // message then names stdin instead of the file.
    const std::string file =
        std::string(command).find(" - ") != std::string::npos ? "stdin" : "out/SWEEP-UP.VAGp";
    EXPECT_EQ(result.err, "vag2wav: " + file + ": input file is output file\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(dir_.Read("out/SWEEP-UP.VAGp"), vag);
  }
}
#endif

TEST_F(Vag2wavTest, WritesTheSameFilesOnOneJobOrEight) {
  // A stereo file with a loop, and longer sounds, beside the example.
  const auto tone = [](double hz) { return tonecrate::testing::Tone(hz, hz * 1.5, 2.0, 44100); };
  tonecrate::testing::FrameOptions looped;
  // Loop frames are counted without the leading silent frame, but that frame is decoded too. Frame
  // 100 therefore starts at sample 101 * 28 = 2828, and frame 2000 ends at 2002 * 28 - 1 = 56055.
  looped.loop_start = 100;
  looped.loop_end = 2000;
  const std::vector<std::uint8_t> left = tonecrate::testing::MakeVagFile(
      "L", 44100, tonecrate::testing::MakeAdpcmFrames(tone(300), looped));
  const std::vector<std::uint8_t> right = tonecrate::testing::MakeVagFile(
      "R", 44100, tonecrate::testing::MakeAdpcmFrames(tone(500), looped));
  const std::string stereo = Text(tonecrate::testing::MakeStereoVagFile(left, right));
  dir_.Write("out/STEREO.VAGp", stereo);
  std::vector<std::string> files = kExampleFiles;
  files.push_back("out/STEREO.VAGp");
  // Separate directories, since the second run would otherwise be refused for the WAV files of the
  // first.
  const ProcessResult one = Run({"-j1", "-o", "one"}, files);
  const ProcessResult eight = Run({"--jobs=8", "-o", "eight"}, files);
  EXPECT_EQ(one.exit_status, 0);
  EXPECT_EQ(eight.exit_status, 0);
  // The tones last 2 s, but the sound ends with its loop: 56056 sample frames at 44100 Hz are 1.27
  // s, and the loop starts at 2828 / 44100 = 0.06 s.
  EXPECT_EQ(one.out,
            "out/BEEP-440.VAGp -> one/BEEP-440.wav: 22050 Hz, mono, 0.40 s\n"
            "out/BEEP-523.VAGp -> one/BEEP-523.wav: 22050 Hz, mono, 0.40 s\n"
            "out/BEEP-659.VAGp -> one/BEEP-659.wav: 22050 Hz, mono, 0.40 s\n"
            "out/SWEEP-UP.VAGp -> one/SWEEP-UP.wav: 22050 Hz, mono, 0.80 s\n"
            "out/STEREO.VAGp -> one/STEREO.wav: 44100 Hz, stereo, 1.27 s, loop 0.06-1.27 s (sample "
            "frames 2828 to 56055)\n");
  for (const char* name : {"BEEP-440.wav", "SWEEP-UP.wav", "STEREO.wav"}) {
    SCOPED_TRACE(name);
    // Compares the bytes of the files, so the number of jobs must not affect any part of them.
    EXPECT_EQ(dir_.Read(std::string("one/") + name), dir_.Read(std::string("eight/") + name));
  }
  if (!python_) {
#ifndef _WIN32
    GTEST_SKIP() << "python3 is not installed";
#endif
    return;
  }
  // Sample frames count both channels together: 56056 is the length of one channel, not the sum of
  // two.
  EXPECT_EQ(ReadByWave("one/STEREO.wav"), "44100 2 56056 2\n");
}

#ifdef _WIN32
// cmd.exe hands the program its patterns unexpanded: the program expands them as the C runtime
// would, into the matching names in sorted order, quoted or not; a pattern that matches nothing
// says so.
TEST_F(Vag2wavTest, ExpandsWildcardsOnWindows) {
  const std::string program = VAG2WAV_BINARY;
  // The command line is built as one string so that the test decides what stands in quotes. The
  // program's own path is quoted in case it holds spaces.
  const std::string run = "\"" + program + "\" -i ";
  const platform::testing::ProcessResult expanded = platform::testing::RunCommandLine(
      program, run + "out\\BEEP-*.VAGp out\\SWEEP-U?.VAGp", dir_.path());
  // The expanded names keep the backslashes of the pattern, and the files of the first pattern
  // come before those of the second.
  EXPECT_EQ(expanded.out,
            "out\\BEEP-440.VAGp: 22050 Hz, mono, 0.40 s\n"
            "out\\BEEP-523.VAGp: 22050 Hz, mono, 0.40 s\n"
            "out\\BEEP-659.VAGp: 22050 Hz, mono, 0.40 s\n"
            "out\\SWEEP-UP.VAGp: 22050 Hz, mono, 0.80 s\n");
  EXPECT_EQ(expanded.exit_status, 0);
  // In quotes, as a path with spaces is written, too; one that matches nothing says so.
  dir_.Write("My Sounds/BEEP-440.VAGp", dir_.Read("out/BEEP-440.VAGp"));
  const platform::testing::ProcessResult left = platform::testing::RunCommandLine(
      program, run + "\"My Sounds\\*.VAGp\" none*.VAGp \"no ne*.VAGp\"", dir_.path());
  EXPECT_EQ(left.out, "My Sounds\\BEEP-440.VAGp: 22050 Hz, mono, 0.40 s\n");
  // Each pattern without a match counts as one failed file beside the one that was found, which
  // gives 2 of 3.
  EXPECT_EQ(left.err,
            "vag2wav: none*.VAGp: no file matches this pattern\n"
            "vag2wav: no ne*.VAGp: no file matches this pattern\n"
            "vag2wav: 2 of 3 files failed\n");
  // A directory without a separator takes the one FILE is written with.
  ExpectRun({"-o", "wavs"}, {"out\\BEEP-440.VAGp"},
            "out\\BEEP-440.VAGp -> wavs\\BEEP-440.wav: 22050 Hz, mono, 0.40 s\n", 0);
  // Names that differ only in case are one file on Windows: the second input's WAV file would
  // replace the first's, and is refused.
  dir_.Write("upper/BEEP-440.VAGp", dir_.Read("out/BEEP-440.VAGp"));
  // The two spellings need separate directories; in one directory this write would land on the
  // file just made.
  dir_.Write("lower/beep-440.VAGp", dir_.Read("out/BEEP-440.VAGp"));
  // Even -f does not allow this: it permits replacing files from before the run, not one that the
  // same run has written.
  ExpectRun({"-f", "-o", "cased"}, {"upper/BEEP-440.VAGp", "lower/beep-440.VAGp"},
            "upper/BEEP-440.VAGp -> cased/BEEP-440.wav: 22050 Hz, mono, 0.40 s\n", 1,
            "vag2wav: lower/beep-440.VAGp: cased/beep-440.wav was written from "
            "upper/BEEP-440.VAGp in this run\n"
            "vag2wav: 1 of 2 files failed\n");
  // Through cmd /c, as a user types it.
  const std::optional<std::filesystem::path> cmd = platform::testing::FindProgram("cmd");
  if (cmd) {
    // cmd strips the outermost pair of quotes after /c, which leaves the program's path in its own
    // quotes and the pattern bare.
    const platform::testing::ProcessResult typed = platform::testing::RunCommandLine(
        *cmd, "cmd /c \"\"" + program + "\" -i out\\SWEEP*\"", dir_.path());
    EXPECT_EQ(typed.out, "out\\SWEEP-UP.VAGp: 22050 Hz, mono, 0.80 s\n");
  }
}
#endif

TEST_F(Vag2wavTest, ShowsHelpAndVersionAndReportsUsageErrors) {
  const std::string help = Run({"--help"}, {}).out;
  // The text is checked against its golden file first and then serves as the expected output of a
  // second run, which also checks standard error and the exit status.
  EXPECT_EQ(help, tonecrate::testing::Golden(kTestData / "help" / "vag2wav.txt", help));
  ExpectRun({"--help"}, {}, help, 0);
  const std::string version = Run({"--version"}, {}).out;
  EXPECT_EQ(version,
            tonecrate::testing::Golden(kTestData / "help" / "vag2wav-version.txt", version));
  // The short option must print exactly what --version printed.
  ExpectRun({"-V"}, {}, version, 0);
  // The bad option wins although -h comes first, and no help is printed. Usage errors exit with 2,
  // while files that fail give 1.
  ExpectRun({"-h", "--bogus"}, {}, "", 2,
            "vag2wav: unknown option '--bogus'\nTry 'vag2wav --help' for more information.\n");
  ExpectRun({}, {}, "", 2, "vag2wav: no input files\nTry 'vag2wav --help' for more information.\n");
  // 300 lies outside 0 to 256. The file a.VAGp does not exist either, but only the option is
  // reported, so the value is refused before any input is opened.
  ExpectRun({"-j", "300"}, {"a.VAGp"}, "", 2,
            "vag2wav: invalid value '300' for option '-j': a whole number from 0 to 256 was "
            "expected\nTry 'vag2wav --help' for more information.\n");
}

}  // namespace
