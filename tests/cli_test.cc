// Runs the built wadcarve as its users do and compares its whole standard output, standard
// error, exit status and the files it leaves, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/archive.h"
#include "support/golden.h"
#include "support/subprocess.h"
#include "support/system_messages.h"
#include "support/temp_dir.h"

namespace wadcarve {
namespace {

using platform::testing::Describe;
using platform::testing::Failure;
using platform::testing::OutputTarget;
using platform::testing::ProcessResult;
using platform::testing::ReadFileBytes;
using platform::testing::TempDir;
using tonecrate::testing::Dictionary;
using tonecrate::testing::FakeVag;

const std::filesystem::path kTestData = WADCARVE_TESTDATA_DIR;

// The expected text of a golden file in tests/testdata (see support/golden.h).
void ExpectGolden(const std::string& actual, const std::string& name) {
  EXPECT_EQ(actual, tonecrate::testing::Golden(kTestData / name, actual)) << "golden file " << name;
}

// Reads the golden file as it stands on disk. The help tests call ExpectGolden on one run first
// and then hold the other spellings to this text.
std::string Golden(const std::string& name) { return ReadFileBytes(kTestData / name); }

// Three screens for three occasions: the main one for a request for help and for usage errors, the
// command's ahead of the error about missing required options, and the help command's own for the
// topic help.
const std::string kMainHelp = "help/main.txt";
const std::string kCommandHelp = "help/command.txt";
const std::string kHelpCommandHelp = "help/help_command.txt";

// Each test gets a fixture object of its own, and with it a new dir_. The program runs with dir_
// as its working directory, so relative names such as two.wad resolve there and dir_.List() shows
// exactly what a run left behind.
class WadcarveTest : public ::testing::Test {
 protected:
  // Hands the arguments over as a list, so names with spaces, line feeds or quotes need no
  // quoting. output chooses what the program's standard output is connected to.
  ProcessResult Run(const std::vector<std::string>& arguments,
                    OutputTarget output = OutputTarget::kCapture) {
    return platform::testing::RunProcess(WADCARVE_BINARY, arguments, dir_.path(), output);
  }

  // Checks all three results even when the first differs, so a failure shows the whole picture.
  // err defaults to empty: a test that does not mention standard error still fails if anything
  // appears there.
  void ExpectRun(const std::vector<std::string>& arguments, const std::string& out, int exit_status,
                 const std::string& err = "") {
    const ProcessResult result = Run(arguments);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.exit_status, exit_status);
  }

  // The two-piece game-1 archive of the README's example, and its dictionary.
  void WriteTwoPieceArchive() {
    // The pieces differ in size, so a test that reads them back by name would also notice the two
    // being swapped.
    dir_.Write("two.wad", FakeVag("VAGp", 300) + FakeVag("VAGp", 200));
    dir_.Write("two.dir", Dictionary(12, {"AMBIENT1", "AMBIENT2"}));
  }

  TempDir dir_;
};

// The scan prints the "mono file" lines and the listing after it the "VAG file" lines, so both of
// the first kind come before either of the second. The count closes the output.
TEST_F(WadcarveTest, ListsTheEntriesWithTheirProgressLines) {
  WriteTwoPieceArchive();
  ExpectRun({"--wad", "two.wad", "--dict", "two.dir", "--game", "1"},
            "mono file named AMBIENT1 found\n"
            "mono file named AMBIENT2 found\n"
            "VAG file named AMBIENT1 found\n"
            "VAG file named AMBIENT2 found\n"
            "found 2 VAG entries\n",
            0);
  // An empty output value lists too, and a listing writes nothing.
  ExpectRun({"--wad", "two.wad", "--dict", "two.dir", "--game", "1", "--output="},
            Run({"--wad", "two.wad", "--dict", "two.dir", "--game", "1"}).out, 0);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"two.dir", "two.wad"}));
}

TEST_F(WadcarveTest, ListsEveryGame) {
  // Stereo: the second header lies beyond the interleave block after the first.
  std::string stereo_wad = FakeVag("pGAV", 8300) + FakeVag("pGAV", 100);
  // The marker is put in once, inside the first piece, yet both entries are expected to be listed
  // as stereo.
  stereo_wad.replace(100, 6, "Stereo");
  dir_.Write("stereo.wad", stereo_wad);
  // The explicit length of 12 keeps the NULs in the string; built from the bare literal it would
  // end at the first one. Through a pipe the names are expected back whole, padding, 0xFF byte and
  // line feed included.
  const std::string long_name("LONG-NAME\0\0\0", 12);
  const std::string odd_name("a\0b\xff\n       ", 12);
  // A game 2 record is four bytes and then a 12-byte name. Game 1's names in these tests have 8
  // bytes.
  dir_.Write("names.dir", "...." + long_name + "...." + odd_name);
  dir_.Write("empty.dir", "");
  dir_.Write("none.wad", std::string(1000, '.'));
  ExpectRun({"--wad", "stereo.wad", "--dict", "names.dir", "--game", "2"},
            "stereo file named " + long_name + " found\n" + "stereo file named " + odd_name +
                " found\n" + "VAG file named " + long_name + " found\n" + "VAG file named " +
                odd_name + " found\n" + "found 2 VAG entries\n",
            0);
  // Game 3 numbers its entries and needs no names, so an empty dictionary will do. It must still
  // be readable: the next test has game 3 fail on a missing one.
  ExpectRun({"--wad", "stereo.wad", "--dict", "empty.dir", "--game", "3"},
            "stereo file named 1 found\nstereo file named 2 found\n"
            "VAG file named 1 found\nVAG file named 2 found\nfound 2 VAG entries\n",
            0);
  // An empty dictionary is an error only once an entry needs a name; with no entries the run
  // succeeds and counts 0.
  ExpectRun({"--wad", "none.wad", "--dict", "empty.dir", "--game", "1"}, "found 0 VAG entries\n",
            0);
}

// These failures are reported on standard output with status 1, and standard error stays empty,
// which ExpectRun checks by its default.
TEST_F(WadcarveTest, ReportsEachFailureOnOneLine) {
  WriteTwoPieceArchive();
  dir_.Write("two-game2.wad", FakeVag("pGAV", 300) + FakeVag("pGAV", 200));
  dir_.Write("empty.dir", "");
  std::filesystem::create_directory(dir_.path() / "folder");
  const std::string missing = Describe(Failure::kNoSuchFile);
  struct Row {
    std::vector<std::string> arguments;
    std::string out;
  };
  // The first row has both files missing and reports only the WAD, which fixes the order of
  // reading. In the second, --wad= and --dict= count as given although empty, so the error comes
  // from opening the file and not from the check for required options.
  const Row rows[] = {
      {{"--wad", "missing.wad", "--dict", "missing.dir", "--game", "1"},
       "Error: failed to read WAD file: open missing.wad: " + missing + "\n"},
      {{"--wad=", "--dict=", "--game", "1"},
       "Error: failed to read WAD file: open : " + Describe(Failure::kEmptyPath) + "\n"},
      {{"--wad", "folder", "--dict", "two.dir", "--game", "1"},
       "Error: failed to read WAD file: read folder: " + Describe(Failure::kReadDirectory) + "\n"},
      {{"--wad", "two.wad", "--dict", "folder", "--game", "1"},
       "Error: failed to read dict file: read folder: " + Describe(Failure::kReadDirectory) + "\n"},
      {{"--wad", "two.wad", "--dict", "missing.dir", "--game", "3"},
       "Error: failed to read dict file: open missing.dir: " + missing + "\n"},
      {{"--wad", "two-game2.wad", "--dict", "empty.dir", "--game", "2"},
       "Error: failed to parse VAG file: file count exceeds number of entries in VAG dict\n"},
      {{"--wad", "two.wad", "--dict", "empty.dir", "--game", "1"},
       "Error: failed to parse VAG file: file count exceeds number of entries in VAG dict\n"},
  };
  for (const Row& row : rows) {
    // In most rows indexes 1 and 3 are the two paths. The row with --wad= and --dict= has just
    // four arguments, so index 3 is its last; a shorter row would read past the end.
    SCOPED_TRACE(row.arguments[1] + " " + row.arguments[3]);
    ExpectRun(row.arguments, row.out, 1);
  }
  // The dictionary error keeps the progress lines printed before it.
  dir_.Write("one.dir", Dictionary(12, {"AMBIENT1"}));
  ExpectRun({"--wad", "two.wad", "--dict", "one.dir", "--game", "1"},
            "mono file named AMBIENT1 found\n"
            "Error: failed to parse VAG file: file count exceeds number of entries in VAG dict\n",
            1);
}

TEST_F(WadcarveTest, ShowsTheMainHelpScreenWhenAskedFor) {
  WriteTwoPieceArchive();
  // Help wins over a complete command line, which would otherwise list the archive, and over
  // required options that are missing, as in --wad two.wad h. The word help counts even after
  // "--".
  const std::vector<std::vector<std::string>> requests = {
      {"--help"},
      {"-h"},
      {"--h"},
      {"-help"},
      {"help"},
      {"h"},
      {"--wad", "two.wad", "--dict", "two.dir", "--game", "1", "--help"},
      {"-h", "--wad", "two.wad", "--dict", "two.dir", "--game", "1"},
      {"--wad", "two.wad", "--dict", "two.dir", "--game", "1", "help"},
      {"--wad", "two.wad", "h"},
      {"--wad", "two.wad", "--dict", "two.dir", "--game", "1", "--", "help"},
      {"--dict", "two.dir", "--help"},
  };
  // Compared with the golden file once here; the loop then holds each spelling to the text on
  // disk.
  ExpectGolden(Run({"--help"}).out, kMainHelp);
  for (const auto& arguments : requests) {
    SCOPED_TRACE(arguments.back());
    ExpectRun(arguments, Golden(kMainHelp), 0);
  }
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"two.dir", "two.wad"}));
  // The screen names the command wadcarve whatever the program file is called.
#ifdef _WIN32
  const std::filesystem::path renamed_binary = dir_.path() / "renamed.exe";
#else
  const std::filesystem::path renamed_binary = dir_.path() / "renamed";
#endif
  // The copy lands in dir_, so it is made only after the listing above has been checked.
  std::filesystem::copy_file(WADCARVE_BINARY, renamed_binary);
  // Run always starts WADCARVE_BINARY, so the renamed copy has to be started directly.
  const ProcessResult renamed = platform::testing::RunProcess(renamed_binary, {"-h"}, dir_.path());
  EXPECT_EQ(renamed.out, Golden(kMainHelp));
}

TEST_F(WadcarveTest, ShowsTheHelpCommandsOwnScreen) {
  ExpectGolden(Run({"help", "help"}).out, kHelpCommandHelp);
  // The first word may be any spelling of help, with or without dashes. The topic after it may
  // only be help or h: the next test has "help -h" refused.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"help", "help"}, {"h", "help"}, {"help", "h"}, {"--help", "h"}, {"-h", "help"}}) {
    SCOPED_TRACE(arguments[0] + " " + arguments[1]);
    ExpectRun(arguments, Golden(kHelpCommandHelp), 0);
  }
}

TEST_F(WadcarveTest, RefusesAnUnknownHelpTopic) {
  ExpectRun({"help", "foo"}, "Error: No help topic for 'foo'\n", 1);
  ExpectRun({"--help", "foo"}, "Error: No help topic for 'foo'\n", 1);
  // What follows help is taken as a topic even when it looks like an option, so -h does not ask
  // for a screen here.
  ExpectRun({"help", "-h"}, "Error: No help topic for '-h'\n", 1);
}

TEST_F(WadcarveTest, ShowsTheCommandHelpScreenBeforeTheRequiredOptionsError) {
  // The screen is everything ahead of the error line.
  const std::string out = Run({}).out;
  // rfind cuts at the last "Error: ", so the screen could hold those words itself. With no error
  // line at all the whole output would be compared, and the exact check below would fail.
  ExpectGolden(out.substr(0, out.rfind("Error: ")), kCommandHelp);
  ExpectRun({}, Golden(kCommandHelp) + "Error: Required flags \"wad, dict, game\" not set\n", 1);
  ExpectRun({"--wad", "a.wad", "--dict", "a.dir"},
            Golden(kCommandHelp) + "Error: Required flag \"game\" not set\n", 1);
  // --wad takes the next word as its value whatever it looks like, so the WAD is "--dict" and x is
  // left over as a plain argument. --game 1 is still read after it, which leaves dict as the only
  // option not set.
  ExpectRun({"--wad", "--dict", "x", "--game", "1"},
            Golden(kCommandHelp) + "Error: Required flag \"dict\" not set\n", 1);
}

TEST_F(WadcarveTest, ReportsUsageErrorsOnBothStreams) {
  struct Row {
    std::vector<std::string> arguments;
    std::string message;
  };
  // The 9 is a proper number and fails only the test for 1 to 3; 128 is one more than a signed
  // 8-bit number holds, and 08 is not accepted as a number at all. A bad value wins over a --help
  // before it, and a lone -wad at the end has no word left to take.
  const Row rows[] = {
      {{"--game", "9"}, "invalid value \"9\" for flag -game: game must be either 1, 2, or 3"},
      {{"--help", "--game", "9"},
       "invalid value \"9\" for flag -game: game must be either 1, 2, or 3"},
      {{"--game", "08"},
       "invalid value \"08\" for flag -game: ParseInt8: parsing \"08\": invalid syntax"},
      {{"--game", "128"},
       "invalid value \"128\" for flag -game: ParseInt8: parsing \"128\": value out of range"},
      {{"--bogus=1"}, "flag provided but not defined: -bogus"},
      {{"--version"}, "flag provided but not defined: -version"},
      {{"--dict", "x", "-wad"}, "flag needs an argument: -wad"},
      {{"--help=maybe"}, "invalid value \"maybe\" for flag -help: parse error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    ExpectRun(row.arguments, Golden(kMainHelp) + "Error: " + row.message + "\n", 1,
              "Incorrect Usage: " + row.message + "\n\n");
    // The usage line comes first, then the screen and the error line.
    const ProcessResult merged = Run(row.arguments, OutputTarget::kMerged);
    // Captured apart, the two streams cannot show which was written first. Sent to one place they
    // do.
    EXPECT_EQ(merged.out, "Incorrect Usage: " + row.message + "\n\n" + Golden(kMainHelp) +
                              "Error: " + row.message + "\n");
  }
}

// What the scan prints for the archive of WriteTwoPieceArchive under game 1. An extraction prints
// it ahead of its own lines, and also ahead of an error in writing.
const std::string kTwoPieceProgress =
    "mono file named AMBIENT1 found\n"
    "mono file named AMBIENT2 found\n";

TEST_F(WadcarveTest, ExtractsEveryEntryIntoANewDirectoryTree) {
  WriteTwoPieceArchive();
#ifndef _WIN32
  // The child inherits this mask, and the modes expected below depend on it: 0777 less 022 is
  // 0755, 0666 less 022 is 0644. The old mask is put back right after the run so that later tests
  // keep the one they started with.
  const mode_t previous_mask = ::umask(022);
#endif
  const ProcessResult result =
      Run({"--wad", "two.wad", "--dict", "two.dir", "--game", "1", "--output", "deep/er/out"});
#ifndef _WIN32
  ::umask(previous_mask);
#endif
  EXPECT_EQ(result.out, kTwoPieceProgress +
                            "writing VAG file to deep/er/out/AMBIENT1.VAGp\n"
                            "writing VAG file to deep/er/out/AMBIENT2.VAGp\n"
                            "wrote 2 VAG files to deep/er/out\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  // Directories are listed with a slash at the end. Both missing levels above out were made, and
  // no temporary file is left beside the entries.
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{
                             "deep/", "deep/er/", "deep/er/out/", "deep/er/out/AMBIENT1.VAGp",
                             "deep/er/out/AMBIENT2.VAGp", "two.dir", "two.wad"}));
  EXPECT_EQ(dir_.Read("deep/er/out/AMBIENT1.VAGp"), FakeVag("VAGp", 300));
  EXPECT_EQ(dir_.Read("deep/er/out/AMBIENT2.VAGp"), FakeVag("VAGp", 200));
#ifndef _WIN32
  // The mask drops the file type from st_mode, so a regular file's 0100644 becomes 0644. info
  // starts as zeros: if stat fails the mode reads 0 and the comparison fails.
  const auto mode = [&](const std::string& name) {
    struct stat info {};
    ::stat((dir_.path() / name).c_str(), &info);
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode("deep"), 0755u);
  EXPECT_EQ(mode("deep/er/out"), 0755u);
  EXPECT_EQ(mode("deep/er/out/AMBIENT1.VAGp"), 0644u);
#endif
}

TEST_F(WadcarveTest, ExtractsIntoWhatIsAlreadyThere) {
  WriteTwoPieceArchive();
  // Much longer than the 300-byte entry that replaces it, so a file overwritten in place without
  // being shortened would show its old tail.
  dir_.Write("out/AMBIENT1.VAGp", std::string(5000, 'x'));
  dir_.Write("out/other", "kept");
  // The output value is used as typed and joined with a slash of its own, hence the double slash
  // in the messages.
  ExpectRun({"--wad", "two.wad", "--dict", "two.dir", "--game", "1", "--output", "out/"},
            kTwoPieceProgress +
                "writing VAG file to out//AMBIENT1.VAGp\n"
                "writing VAG file to out//AMBIENT2.VAGp\n"
                "wrote 2 VAG files to out/\n",
            0);
  EXPECT_EQ(dir_.Read("out/AMBIENT1.VAGp"), FakeVag("VAGp", 300));
  EXPECT_EQ(dir_.Read("out/other"), "kept");

  // Game 3 names its files by running number.
  dir_.Write("three.wad", FakeVag("pGAV", 30) + FakeVag("pGAV", 20));
  // two.dir holds names, but under game 3 they are not used.
  ExpectRun({"--wad", "three.wad", "--dict", "two.dir", "--game", "3", "--output", "numbered"},
            "mono file named 1 found\nmono file named 2 found\n"
            "writing VAG file to numbered/1.VAGp\nwriting VAG file to numbered/2.VAGp\n"
            "wrote 2 VAG files to numbered\n",
            0);
  EXPECT_EQ(dir_.Read("numbered/2.VAGp"), FakeVag("pGAV", 20));
  // The later of two entries with one name replaces the earlier; both are counted.
  dir_.Write("same.dir", Dictionary(12, {"SAMENAME", "SAMENAME"}));
  ExpectRun({"--wad", "two.wad", "--dict", "same.dir", "--game", "1", "--output", "out"},
            "mono file named SAMENAME found\nmono file named SAMENAME found\n"
            "writing VAG file to out/SAMENAME.VAGp\nwriting VAG file to out/SAMENAME.VAGp\n"
            "wrote 2 VAG files to out\n",
            0);
  EXPECT_EQ(dir_.Read("out/SAMENAME.VAGp"), FakeVag("VAGp", 200));
}

// A run killed while it replaced a file may leave a temporary file of its own behind: the next
// run into that directory removes it, and nothing else, not a living run's.
TEST_F(WadcarveTest, RemovesTheTemporaryFilesOfKilledRuns) {
  WriteTwoPieceArchive();
  // A process number that no system hands out (above Linux's limit, a multiple of four as on
  // Windows), and this test's own, which runs.
  const std::string dead = "2147483600";
#ifdef _WIN32
  const std::string living = std::to_string(::_getpid());
#else
  const std::string living = std::to_string(::getpid());
#endif
  // Files under either tool's name are removed when their process is gone, so wadcarve clears up
  // after vag2wav too.
  const std::vector<std::string> left = {".wadcarve-" + dead + "-0123456789abcdef.tmp",
                                         ".vag2wav-" + dead + "-fedcba9876543210.tmp"};
  // Three reasons to stay: the process in the name is alive, the name has no tool and process in
  // it, or it only shares the .tmp ending.
  const std::vector<std::string> kept = {".wadcarve-" + living + "-0123456789abcdef.tmp",
                                         ".tmp-0123456789abcdef", "mine.tmp"};
  for (const std::string& name : left) dir_.Write("out/" + name, "a killed run's");
  for (const std::string& name : kept) dir_.Write("out/" + name, "not ours to remove");
  // Without a successful run the listing below would prove nothing, so the test stops here if it
  // fails.
  ASSERT_EQ(
      Run({"--wad", "two.wad", "--dict", "two.dir", "--game", "1", "--output", "out"}).exit_status,
      0);
  std::vector<std::string> files = {"out/", "out/AMBIENT1.VAGp", "out/AMBIENT2.VAGp"};
  for (const std::string& name : kept) files.push_back("out/" + name);
  files.insert(files.end(), {"two.dir", "two.wad"});
  // List gives its names in sorted order, while kept and the inputs were appended as they came.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(dir_.List(), files);
}

TEST_F(WadcarveTest, WritesNothingWhenThereIsNothingToWrite) {
  WriteTwoPieceArchive();
  dir_.Write("none.wad", std::string(100, '.'));
  dir_.Write("plain", "a plain file");
  // No entries: the directory is still made, and a plain file in its place is no error.
  ExpectRun({"--wad", "none.wad", "--dict", "two.dir", "--game", "1", "--output", "empty/out"},
            "wrote 0 VAG files to empty/out\n", 0);
  // The same path fails in ReportsEveryWriteFailure, where there are entries to write into it.
  ExpectRun({"--wad", "none.wad", "--dict", "two.dir", "--game", "1", "--output", "plain"},
            "wrote 0 VAG files to plain\n", 0);
  // A failing scan creates nothing.
  dir_.Write("short.dir", Dictionary(12, {"AMBIENT1"}));
  ExpectRun({"--wad", "two.wad", "--dict", "short.dir", "--game", "1", "--output", "never"},
            "mono file named AMBIENT1 found\n"
            "Error: failed to parse VAG file: file count exceeds number of entries in VAG dict\n",
            1);
  // No directory "never" appears here: the output directory is made only once the scan has
  // succeeded.
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"empty/", "empty/out/", "none.wad", "plain",
                                                   "short.dir", "two.dir", "two.wad"}));
}

TEST_F(WadcarveTest, ReportsEveryWriteFailure) {
  WriteTwoPieceArchive();
  dir_.Write("plain", "a plain file");
  // The "writing" line is printed before the entry is known to succeed, so a failing entry has
  // both that line and the error, and both name the path.
  const auto write_failure = [](const std::string& path) {
    return "writing VAG file to " + path + "\n" + "Error: failed to write VAG file: open " + path +
           ": " + Describe(Failure::kPlainFileOnTheWay) + "\n";
  };
  const std::string plain = write_failure("plain/AMBIENT1.VAGp");
#ifdef _WIN32
  // Windows cannot tell a plain file on the way from a missing directory, so the extraction
  // tries to make the directory and fails there.
  const std::string under_plain = "Error: failed to create output directory: mkdir plain: " +
                                  Describe(Failure::kAlreadyExists) + "\n";
#else
  // Elsewhere the error comes from opening the entry's file, so the path reported is the entry's
  // and not the directory's.
  const std::string under_plain = write_failure("plain/sub/AMBIENT1.VAGp");
#endif
  ExpectRun({"--wad", "two.wad", "--dict", "two.dir", "--game", "1", "--output", "plain"},
            kTwoPieceProgress + plain, 1);
  ExpectRun({"--wad", "two.wad", "--dict", "two.dir", "--game", "1", "--output", "plain/sub"},
            kTwoPieceProgress + under_plain, 1);
}

#ifndef _WIN32
// Whatever sits at an entry's path is replaced by a new file, never written through: the file
// a link points to and the other name of a hard link keep their bytes, a FIFO does not hang the
// run, and a directory is an error that leaves it as it was.
TEST_F(WadcarveTest, NeverWritesThroughWhatIsAtAnEntrysPath) {
  WriteTwoPieceArchive();
  const std::filesystem::path out = dir_.path() / "out";
  const std::filesystem::path outside = dir_.path() / "outside";
  std::filesystem::create_directories(out);
  std::filesystem::create_directories(outside);
  dir_.Write("outside/target", "the user's own file");
  const std::string extracted = kTwoPieceProgress +
                                "writing VAG file to out/AMBIENT1.VAGp\n"
                                "writing VAG file to out/AMBIENT2.VAGp\n"
                                "wrote 2 VAG files to out\n";
  struct Row {
    const char* label;
    // Puts something at the entry's path `at`; `elsewhere` is the directory outside the output
    // whose files must not change. The lambdas below capture nothing, which is what lets them
    // convert to this plain function pointer.
    void (*place)(const std::filesystem::path& at, const std::filesystem::path& elsewhere);
  };
  const Row rows[] = {
      {"a live symbolic link",
       [](const std::filesystem::path& at, const std::filesystem::path& elsewhere) {
         std::filesystem::create_symlink(elsewhere / "target", at);
       }},
      {"a dangling symbolic link",
       [](const std::filesystem::path& at, const std::filesystem::path& elsewhere) {
         // outside/created does not exist. Writing through the link would create it, and the
         // listing at the end of the loop would show it.
         std::filesystem::create_symlink(elsewhere / "created", at);
       }},
      {"a hard link",
       [](const std::filesystem::path& at, const std::filesystem::path& elsewhere) {
         std::filesystem::create_hard_link(elsewhere / "target", at);
       }},
      {"a FIFO", [](const std::filesystem::path& at,
                    const std::filesystem::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Clears the file the row before extracted, since a link or FIFO cannot be created over an
    // existing name. In the first row there is nothing to remove, and that is no error.
    std::filesystem::remove(out / "AMBIENT1.VAGp");
    row.place(out / "AMBIENT1.VAGp", outside);
    // The output is that of an extraction into an empty directory: what was replaced is not
    // mentioned.
    ExpectRun({"--wad", "two.wad", "--dict", "two.dir", "--game", "1", "--output", "out"},
              extracted, 0);
    // Reading a FIFO that is still there would block.
    ASSERT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(out / "AMBIENT1.VAGp")));
    EXPECT_EQ(dir_.Read("out/AMBIENT1.VAGp"), FakeVag("VAGp", 300));
    EXPECT_EQ(dir_.Read("outside/target"), "the user's own file");
    // In the hard link row target has two names before the run. A count of 1 shows that the
    // entry's name was given to a new file and the user's file was left with its own.
    EXPECT_EQ(std::filesystem::hard_link_count(outside / "target"), 1u);
    EXPECT_EQ(dir_.List(),
              (std::vector<std::string>{"out/", "out/AMBIENT1.VAGp", "out/AMBIENT2.VAGp",
                                        "outside/", "outside/target", "two.dir", "two.wad"}));
  }
  std::filesystem::remove(out / "AMBIENT1.VAGp");
  // The subdirectory makes the one at the entry's path non-empty, so its survival can be checked.
  // The error names rename: the failure comes when the finished file is moved into place.
  std::filesystem::create_directories(out / "AMBIENT1.VAGp" / "inside");
  ExpectRun({"--wad", "two.wad", "--dict", "two.dir", "--game", "1", "--output", "out"},
            kTwoPieceProgress +
                "writing VAG file to out/AMBIENT1.VAGp\n"
                "Error: failed to write VAG file: rename out/AMBIENT1.VAGp: " +
                Describe(Failure::kIsDirectory) + "\n",
            1);
  EXPECT_TRUE(std::filesystem::is_directory(out / "AMBIENT1.VAGp" / "inside"));
  // The eight are out, the directory at AMBIENT1.VAGp, inside, AMBIENT2.VAGp from the rows above,
  // outside, its target, and the two inputs.
  EXPECT_EQ(dir_.List().size(), 8u);  // nothing more, no temporary file
}

// The files are written on every processor, or on one: the run stops at the same file either
// way, leaving the files before it and no temporary file.
TEST_F(WadcarveTest, AFailureStopsAtTheSameFileOnOneProcessorOrAll) {
  if (!std::filesystem::exists("/usr/bin/taskset")) GTEST_SKIP() << "taskset is not installed";
  std::string wad;
  // Ten pieces of 100 to 1000 bytes, each of its own size. Under game 3 they are named 1 to 10.
  for (std::size_t size = 100; size < 1100; size += 100) wad += FakeVag("pGAV", size);
  dir_.Write("ten.wad", wad);
  dir_.Write("empty.dir", "");
  const std::vector<std::string> arguments = {"--wad",  "ten.wad", "--dict",   "empty.dir",
                                              "--game", "3",       "--output", "out"};
  std::string expected;
  for (int k = 1; k <= 10; ++k) expected += "mono file named " + std::to_string(k) + " found\n";
  // The scan has named all ten entries by now. The "writing" lines then end with the file that
  // fails, so 6 to 10 must not appear even when several files are worked on at once.
  for (int k = 1; k <= 5; ++k) {
    expected += "writing VAG file to out/" + std::to_string(k) + ".VAGp\n";
  }
  expected +=
      "Error: failed to write VAG file: rename out/5.VAGp: " + Describe(Failure::kIsDirectory) +
      "\n";
  // taskset -c 0 starts the program bound to processor 0; the rest of the command line is the same
  // as in the other run.
  std::vector<std::string> on_one_processor = {"-c", "0", WADCARVE_BINARY};
  on_one_processor.insert(on_one_processor.end(), arguments.begin(), arguments.end());
  for (const bool one : {true, false}) {
    SCOPED_TRACE(one ? "one processor" : "every processor");
    // Cleared for each way, so files 1 to 4 in the listing come from this run and not the one
    // before. The directory made at 5.VAGp is what makes the fifth file fail.
    std::filesystem::remove_all(dir_.path() / "out");
    std::filesystem::create_directories(dir_.path() / "out" / "5.VAGp");
    const ProcessResult result =
        one ? platform::testing::RunProcess("/usr/bin/taskset", on_one_processor, dir_.path())
            : Run(arguments);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.exit_status, 1);
    // Nothing after the failing entry may remain, even if it was written ahead of its turn. The
    // slash after 5.VAGp shows the directory still in place.
    EXPECT_EQ(dir_.List(),
              (std::vector<std::string>{"empty.dir", "out/", "out/1.VAGp", "out/2.VAGp",
                                        "out/3.VAGp", "out/4.VAGp", "out/5.VAGp/", "ten.wad"}));
  }
}

// A disk that fills up part-way leaves no partial file and the previous file as it was.
TEST_F(WadcarveTest, AFullDiskLeavesThePreviousFileIntact) {
  const std::filesystem::path small = dir_.path() / "small";
  std::filesystem::create_directory(small);
  // Mounting needs privileges that an ordinary test run lacks, so the test is skipped without
  // them. It has to come before the old file is written, which would otherwise lie hidden under
  // the mount.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  // The first entry fits into the 64 KiB (65536 bytes) of the small disk and the second, of
  // 200000, does not, so the failure comes part-way through the second file.
  dir_.Write("big.wad", FakeVag("VAGp", 300) + FakeVag("VAGp", 200000));
  dir_.Write("two.dir", Dictionary(12, {"AMBIENT1", "AMBIENT2"}));
  dir_.Write("small/AMBIENT2.VAGp", "previous");
  const ProcessResult result =
      Run({"--wad", "big.wad", "--dict", "two.dir", "--game", "1", "--output", "small"});
  // Both are read before the disk is unmounted, because its files disappear from the directory
  // with it.
  const std::vector<std::string> left = dir_.List();
  const std::string previous = dir_.Read("small/AMBIENT2.VAGp");
  ::umount2(small.c_str(), MNT_DETACH);
  EXPECT_EQ(result.out, kTwoPieceProgress +
                            "writing VAG file to small/AMBIENT1.VAGp\n"
                            "writing VAG file to small/AMBIENT2.VAGp\n"
                            "Error: failed to write VAG file: write small/AMBIENT2.VAGp: " +
                            std::strerror(ENOSPC) + "\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(previous, "previous");
  // AMBIENT1 stays, since it was finished before the disk was full, and no temporary file is left
  // of the entry that failed.
  EXPECT_EQ(left, (std::vector<std::string>{"big.wad", "small/", "small/AMBIENT1.VAGp",
                                            "small/AMBIENT2.VAGp", "two.dir"}));
}

// The names come from the archive: on a terminal their control characters are escaped, so
// that none reaches the terminal and every message stays one line; through a pipe every byte
// stays as it is.
TEST_F(WadcarveTest, ShowsNamesSafelyOnATerminalOnly) {
  if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "script is not installed";
  // An escape sequence, a bell and a line feed within the 12 bytes of a game 2 name. The length is
  // given so that it fills the record exactly.
  const std::string name("\x1b]0;pwn\x07\nXYZ", 12);
  dir_.Write("evil.wad", FakeVag("pGAV", 300));
  dir_.Write("evil.dir", "...." + name);
  const std::vector<std::string> arguments = {"--wad",    "evil.wad", "--dict",
                                              "evil.dir", "--game",   "2"};
  ExpectRun(arguments,
            "mono file named " + name + " found\nVAG file named " + name +
                " found\nfound 1 VAG entries\n",
            0);
  // Only the control bytes change, each into a backslash, x and two hex digits: 0x1b, 0x07 and
  // 0x0a. The printable bytes between them, "]0;pwn", stay as they are.
  const std::string shown = "\\x1b]0;pwn\\x07\\x0aXYZ";
  std::string command = WADCARVE_BINARY;
  // script takes the command as one string for a shell, so joining with spaces works only while no
  // argument needs quoting. None of these does.
  for (const std::string& argument : arguments) command += " " + argument;
  // script runs the command on a terminal of its own. -q leaves out its own messages, -e passes on
  // the command's exit status, which is checked below, and the recording goes to /dev/null.
  ProcessResult terminal =
      platform::testing::RunProcess("/usr/bin/script", {"-qec", command, "/dev/null"}, dir_.path());
  // The terminal turns each line feed into a carriage return and a line feed.
  std::string& out = terminal.out;
  // Each pass erases one carriage return, so the loop ends. The name's own line feed is escaped by
  // then and is not touched.
  for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
  EXPECT_EQ(out, "mono file named " + shown + " found\nVAG file named " + shown +
                     " found\nfound 1 VAG entries\n");
  EXPECT_EQ(terminal.exit_status, 0);
}

#endif

// Standard output closed, full or a pipe with no reader: the work is done all the same, and
// the run fails with one line on standard error.
TEST_F(WadcarveTest, AnUnwritableStandardOutputFailsTheRun) {
  WriteTwoPieceArchive();
  struct Target {
    OutputTarget target;
    std::string description;
  };
  const Target targets[] = {
      {OutputTarget::kClosed, Describe(Failure::kClosedStream)},
#ifndef _WIN32
      {OutputTarget::kFullDevice, std::strerror(ENOSPC)},
      {OutputTarget::kBrokenPipe, std::strerror(EPIPE)},
#endif
  };
  const std::vector<std::string> list = {"--wad", "two.wad", "--dict", "two.dir", "--game", "1"};
  std::vector<std::string> extract = list;
  extract.insert(extract.end(), {"--output", "out"});
  struct Row {
    std::vector<std::string> arguments;
    std::string err;  // ahead of the line about standard output
  };
  // The "Error:" lines that other tests find on standard output are expected on standard error
  // here, ahead of the line about the output itself. The listing, the extraction and --help, which
  // otherwise end with 0, must fail as well.
  const Row rows[] = {
      {list, ""},
      {extract, ""},
      {{"--help"}, ""},
      {{}, "Error: Required flags \"wad, dict, game\" not set\n"},
      {{"--bogus"},
       "Incorrect Usage: flag provided but not defined: -bogus\n\n"
       "Error: flag provided but not defined: -bogus\n"},
      {{"--wad", "missing.wad", "--dict", "two.dir", "--game", "1"},
       "Error: failed to read WAD file: open missing.wad: " + Describe(Failure::kNoSuchFile) +
           "\n"},
  };
  for (const Target& target : targets) {
    for (const Row& row : rows) {
      // One row has no arguments, and indexing an empty vector is undefined, hence the test before
      // arguments[0].
      SCOPED_TRACE(target.description + ": " + (row.arguments.empty() ? "" : row.arguments[0]));
      // The rows after the extraction clear out again, which is why the extraction is run once
      // more after the loop before its file is read.
      std::filesystem::remove_all(dir_.path() / "out");
      const ProcessResult result = Run(row.arguments, target.target);
      EXPECT_EQ(result.err,
                row.err + "Error: failed to write standard output: " + target.description + "\n");
      EXPECT_EQ(result.exit_status, 1);
    }
    // The extraction did its work all the same.
    Run(extract, target.target);
    EXPECT_EQ(dir_.Read("out/AMBIENT2.VAGp"), FakeVag("VAGp", 200));
  }
}
// An entry's path that is one of the inputs is refused before anything is written there.
TEST_F(WadcarveTest, NeverReplacesItsInputs) {
  const std::string wad = FakeVag("VAGp", 300) + FakeVag("VAGp", 200);
  // The WAD lies at the very path its second entry will be extracted to.
  dir_.Write("out/AMBIENT2.VAGp", wad);
  dir_.Write("two.dir", Dictionary(12, {"AMBIENT1", "AMBIENT2"}));
  ExpectRun({"--wad", "out/AMBIENT2.VAGp", "--dict", "two.dir", "--game", "1", "--output", "out"},
            kTwoPieceProgress +
                "writing VAG file to out/AMBIENT1.VAGp\n"
                "writing VAG file to out/AMBIENT2.VAGp\n"
                "Error: failed to write VAG file: out/AMBIENT2.VAGp is the WAD file being read "
                "(out/AMBIENT2.VAGp)\n",
            1);
  EXPECT_EQ(dir_.Read("out/AMBIENT2.VAGp"), wad);
  // The check is made when an entry's turn comes, not ahead of the whole extraction, so AMBIENT1
  // is already written and stays.
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"out/", "out/AMBIENT1.VAGp", "out/AMBIENT2.VAGp",
                                                   "two.dir"}));
}

TEST_F(WadcarveTest, RefusesNamesThatWouldLeaveTheOutputDirectory) {
  struct Row {
    std::string name;  // 8 bytes
    std::string error;
  };
  const std::string with_nul("ab\0cdefg", 8);
  // The backslash is refused on each platform, not just where it separates directories, and the
  // message shows it doubled. A NUL is no separator: that name gets as far as opening the file and
  // fails there.
  const Row rows[] = {
      {"../x....", "name \"../x....\" holds a path separator"},
      {"..\\x....", "name \"..\\\\x....\" holds a path separator"},
      {"/tmp/x..", "name \"/tmp/x..\" holds a path separator"},
      {with_nul, "open out/" + with_nul + ".VAGp: " + Describe(Failure::kInvalidArgument)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    // A directory for each row, so the listing at the end shows what this name alone caused. Run
    // works in dir_, hence the direct call to RunProcess.
    TempDir isolated;
    isolated.Write("two.wad", FakeVag("VAGp", 300) + FakeVag("VAGp", 200));
    isolated.Write("two.dir", Dictionary(12, {row.name, "AMBIENT2"}));
    const ProcessResult result = platform::testing::RunProcess(
        WADCARVE_BINARY,
        {"--wad", "two.wad", "--dict", "two.dir", "--game", "1", "--output", "out"},
        isolated.path());
    EXPECT_EQ(result.out, "mono file named " + row.name +
                              " found\nmono file named AMBIENT2 found\n" +
                              "writing VAG file to out/" + row.name + ".VAGp\n" +
                              "Error: failed to write VAG file: " + row.error + "\n");
    EXPECT_EQ(result.exit_status, 1);
    // The output directory is made before the name is refused, and the run stops there: the second
    // entry, whose name is fine, is not written either.
    EXPECT_EQ(isolated.List(), (std::vector<std::string>{"out/", "two.dir", "two.wad"}));
  }
}

TEST_F(WadcarveTest, TakesPathsBeyondAscii) {
  // The letter e after the first accent is spelled \x65 because a hex escape takes in all the hex
  // digits that follow it; a plain e would become part of \xa9. The m and the dots after the other
  // escapes are no hex digits and can stand as they are.
  const std::string wad = "donn\xc3\xa9\x65s/archiv\xc3\xa9.wad";
  const std::string output = "sortie-\xe2\x9c\x93/\xe9\x9f\xb3";
  dir_.Write(wad, FakeVag("VAGp", 300) + FakeVag("VAGp", 200));
  dir_.Write("n\xc3\xb6mes.dir", Dictionary(12, {"AMBIENT1", "AMBIENT2"}));
  ExpectRun({"--wad", wad, "--dict", "n\xc3\xb6mes.dir", "--game", "1", "--output", output},
            kTwoPieceProgress + "writing VAG file to " + output + "/AMBIENT1.VAGp\n" +
                "writing VAG file to " + output + "/AMBIENT2.VAGp\n" + "wrote 2 VAG files to " +
                output + "\n",
            0);
  EXPECT_EQ(dir_.Read(output + "/AMBIENT2.VAGp"), FakeVag("VAGp", 200));
}

#ifdef _WIN32
// Names that Windows would take for something else fail with its error for that file: a
// stream of another file, wildcards, devices, control characters, bytes that are not UTF-8.
TEST_F(WadcarveTest, RefusesNamesThatWindowsForbids) {
  // Device names count in either letter case and with a dot and more behind them, so "NUL.wave"
  // and "lpt9...." are refused like the bare names. The control character's literal is split in
  // two because the c that follows would be read as another digit of \x01.
  const std::string names[] = {"abc:defg",
                               "what?yes",
                               "star*all",
                               "say\"hi\"!",
                               "less<tha",
                               "more>tha",
                               "pipe|one",
                               "ctl\x01"
                               "ctrl",
                               "NUL.wave",
                               "con.....",
                               "COM1....",
                               "lpt9....",
                               "CONIN$..",
                               "conout$.",
                               "Clock$.."};
  std::vector<std::pair<std::string, Failure>> rows;
  for (const std::string& name : names) rows.emplace_back(name, Failure::kInvalidName);
  // 0xE9 opens a three-byte UTF-8 sequence, and the dots after it cannot continue one. That is
  // reported as a different failure from a forbidden name.
  rows.emplace_back("caf\xe9....", Failure::kNotUtf8);
  for (const auto& [name, failure] : rows) {
    SCOPED_TRACE(name);
    TempDir isolated;
    isolated.Write("two.wad", FakeVag("VAGp", 300) + FakeVag("VAGp", 200));
    isolated.Write("two.dir", Dictionary(12, {name, "AMBIENT2"}));
    const ProcessResult result = platform::testing::RunProcess(
        WADCARVE_BINARY,
        {"--wad", "two.wad", "--dict", "two.dir", "--game", "1", "--output", "out"},
        isolated.path());
    EXPECT_EQ(result.out, "mono file named " + name + " found\nmono file named AMBIENT2 found\n" +
                              "writing VAG file to out/" + name + ".VAGp\n" +
                              "Error: failed to write VAG file: open out/" + name +
                              ".VAGp: " + Describe(failure) + "\n");
    EXPECT_EQ(result.exit_status, 1);
    // Nothing written anywhere: no file "abc" with a stream "defg.VAGp", no device.
    EXPECT_EQ(isolated.List(), (std::vector<std::string>{"out/", "two.dir", "two.wad"}));
  }
}
#endif

// Whole runs on the example archive, kept as golden files: what the user sees on both streams
// and the exit status.
TEST_F(WadcarveTest, RunsAsItsGoldenTranscripts) {
  const std::string examples = WADCARVE_EXAMPLES_DIR;
  // Copied into the working directory so that the transcripts show short relative names and do not
  // depend on where the examples are kept.
  dir_.Write("tones.wad", ReadFileBytes(examples + "/tones.wad"));
  dir_.Write("tones.dir", ReadFileBytes(examples + "/tones.dir"));
  // Two names for an archive of five entries: the scan runs out of names at the third.
  dir_.Write("short.dir", Dictionary(12, {"BEEP-440", "BEEP-523"}));
  const std::vector<std::string> example = {"--wad",     "tones.wad", "--dict",
                                            "tones.dir", "--game",    "1"};
  std::vector<std::string> extraction = example;
  extraction.insert(extraction.end(), {"--output", "out"});
  struct Row {
    const char* golden;
    std::vector<std::string> arguments;
  };
  const Row rows[] = {
      {"runs/listing.txt", example},
      {"runs/extraction.txt", extraction},
      {"runs/dictionary-error.txt",
       {"--wad", "tones.wad", "--dict", "short.dir", "--game", "1", "--output", "never"}},
      {"runs/usage-error.txt", {"--wad", "tones.wad", "--game", "9"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.golden);
    // The transcript gets the arguments as well as the result, so changing a row's command line
    // calls for a new golden file too.
    ExpectGolden(platform::testing::Transcript("wadcarve", row.arguments, Run(row.arguments)),
                 row.golden);
  }
}

TEST_F(WadcarveTest, ExtractsTheExampleArchive) {
  const std::string examples = WADCARVE_EXAMPLES_DIR;
  ExpectRun({"--wad", examples + "/tones.wad", "--dict", examples + "/tones.dir", "--game", "1",
             "--output", "out"},
            "mono file named BEEP-440 found\nmono file named BEEP-523 found\n"
            "mono file named BEEP-659 found\nmono file named SWEEP-UP found\n"
            "mono file named HUM-LOOP found\n"
            "writing VAG file to out/BEEP-440.VAGp\nwriting VAG file to out/BEEP-523.VAGp\n"
            "writing VAG file to out/BEEP-659.VAGp\nwriting VAG file to out/SWEEP-UP.VAGp\n"
            "writing VAG file to out/HUM-LOOP.VAGp\n"
            "wrote 5 VAG files to out\n",
            0);
  // The pieces put back together are the archive, byte for byte.
  std::string joined;
  // The names stand in the order of the pieces in the archive, as the joined bytes can match only
  // in that order.
  for (const char* name : {"BEEP-440", "BEEP-523", "BEEP-659", "SWEEP-UP", "HUM-LOOP"}) {
    const std::string file = dir_.Read(std::string("out/") + name + ".VAGp");
    EXPECT_EQ(file.substr(0, 4), "VAGp") << name;
    // The header carries the name too, 8 bytes from byte 32 on. Comparing it with the file's name
    // shows that each piece got the dictionary name that belongs to it.
    EXPECT_EQ(file.substr(0x20, 8), name);
    joined += file;
  }
  // Equality here means that no byte before, between or after the pieces was lost, repeated or
  // changed.
  EXPECT_EQ(joined, ReadFileBytes(examples + "/tones.wad"));
}

}  // namespace
}  // namespace wadcarve
