// The whole program over the in-memory file system, for the faults a real disk cannot be
// made to produce on demand.
#include "program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "support/archive.h"
#include "support/fake_system.h"

namespace wadcarve {
namespace {

using platform::testing::FakeSystem;
using tonecrate::testing::Dictionary;
using tonecrate::testing::FakeVag;

// What one run leaves for a test to compare. Standard error has no field because Extract already
// requires it to be empty.
struct Outcome {
  int exit_status;
  std::string out;
};

// Two entries of different sizes, the second argument of FakeVag being the size of the whole file
// in bytes. The first is 70000 bytes, and the limits the fault rows set (50000 of disk, 1000 and
// 4096 of input) are below that, so those faults strike no later than the first entry.
void AddInputs(FakeSystem& system) {
  system.files.AddFile("a.wad", FakeVag("VAGp", 70000) + FakeVag("VAGp", 30000));
  system.files.AddFile("a.dir", Dictionary(12, {"AMBIENT1", "AMBIENT2"}));
}

// Runs a full extraction on inputs the caller has added and checks what must hold however the run
// ends, so a fault has to be injected before this call. A test that expects text on standard error
// cannot use it.
Outcome Extract(FakeSystem& system) {
  const std::vector<std::string> arguments = {"--wad",  "a.wad", "--dict",   "a.dir",
                                              "--game", "1",     "--output", "out"};
  const int exit_status = RunProgram(arguments, system);
  // Every message is one whole line, written at once.
  for (const platform::testing::FakeTerminal::StreamWrite& write : system.terminal.stream_writes) {
    // Together the two checks demand exactly one line feed, at the very end. An empty write is
    // caught here alone: size() - 1 would wrap to npos, which is also what find returns, so the
    // next check would pass.
    EXPECT_TRUE(write.text.ends_with("\n")) << write.text;
    EXPECT_EQ(write.text.find('\n'), write.text.size() - 1) << write.text;
  }
  // The program's "Error: " lines go to standard output, so failing runs leave this empty too.
  EXPECT_EQ(system.terminal.error, "");
  // Holds after a failure as well: each early return has to close what it opened.
  EXPECT_EQ(system.files.open_handles(), 0);
  return {exit_status, system.terminal.output};
}

// The output up to the start of the first file. The scan names both entries before anything is
// written, and a file's line comes before its write, so a run that fails on the first file still
// prints all three lines.
const std::string kWritingLines =
    "mono file named AMBIENT1 found\n"
    "mono file named AMBIENT2 found\n"
    "writing VAG file to out/AMBIENT1.VAGp\n";

TEST(FaultTest, ShortAndInterruptedCallsStillGiveCompleteFiles) {
  FakeSystem system;
  AddInputs(system);
  // Small limits force many calls for one file: at 777 bytes a write, the 70000 bytes of the first
  // entry take at least 91 writes, since 90 full ones move only 69930.
  system.files.max_read_chunk = 1000;
  system.files.max_write_chunk = 777;
  system.files.interrupt_each_call = true;
  const Outcome outcome = Extract(system);
  EXPECT_EQ(outcome.exit_status, 0);
  // The same lines as for an undisturbed run: a call that is repeated must not repeat its message.
  EXPECT_EQ(outcome.out, kWritingLines +
                             "writing VAG file to out/AMBIENT2.VAGp\n"
                             "wrote 2 VAG files to out\n");
  // Comparing content and not just length also catches a write resumed from the wrong offset.
  EXPECT_EQ(system.files.Find("out/AMBIENT1.VAGp")->content, FakeVag("VAGp", 70000));
  EXPECT_EQ(system.files.Find("out/AMBIENT2.VAGp")->content, FakeVag("VAGp", 30000));
}

TEST(FaultTest, EveryFaultEndsInItsErrorLineAndLeavesNoTemporaryFile) {
  struct Row {
    const char* label;
    // A plain function pointer, which a lambda converts to only if it captures nothing, so a row
    // can change nothing but the system it is handed.
    void (*inject)(FakeSystem&);
    std::string out;
  };
  // Reported as a failure to read the WAD, although it comes to light while an output file is
  // being written.
  const std::string shrank =
      "Error: failed to read WAD file: read a.wad: file shrank while it was being read\n";
  // How much output precedes the error shows how far the run got. The read error comes before the
  // scan and leaves no other line; the failing mkdir comes after the scan but before the first
  // "writing" line; the others strike at the first file. The operation named in the error tells
  // the ways of finishing a file apart: "link" puts an unnamed temporary file at a free path,
  // while "rename" serves a named one or a path that is already taken.
  const Row rows[] = {
      {"a failing close", [](FakeSystem& s) { s.files.close_error = EIO; },
       kWritingLines + "Error: failed to write VAG file: close out/AMBIENT1.VAGp: " +
           std::strerror(EIO) + "\n"},
      {"a full disk", [](FakeSystem& s) { s.files.disk_space = 50000; },
       kWritingLines + "Error: failed to write VAG file: write out/AMBIENT1.VAGp: " +
           std::strerror(ENOSPC) + "\n"},
      {"a failing link", [](FakeSystem& s) { s.files.link_error = EACCES; },
       kWritingLines + "Error: failed to write VAG file: link out/AMBIENT1.VAGp: " +
           std::strerror(EACCES) + "\n"},
      {"a failing rename of a named temporary file",
       [](FakeSystem& s) { s.files.unnamed_files = false, s.files.rename_error = EACCES; },
       kWritingLines + "Error: failed to write VAG file: rename out/AMBIENT1.VAGp: " +
           std::strerror(EACCES) + "\n"},
      {"a directory at an entry's path",
       [](FakeSystem& s) { s.files.AddDirectory("out/AMBIENT1.VAGp"); },
       kWritingLines + "Error: failed to write VAG file: rename out/AMBIENT1.VAGp: " +
           std::strerror(EISDIR) + "\n"},
      {"the WAD shrinking under a write", [](FakeSystem& s) { s.files.unreadable_after = 1000; },
       kWritingLines + shrank},
      {"a read error part-way", [](FakeSystem& s) { s.files.read_error_after = 4096; },
       std::string("Error: failed to read WAD file: read a.wad: ") + std::strerror(EIO) + "\n"},
      {"a failing mkdir", [](FakeSystem& s) { s.files.mkdir_error = EROFS; },
       std::string("mono file named AMBIENT1 found\nmono file named AMBIENT2 found\n") +
           "Error: failed to create output directory: mkdir out: " + std::strerror(EROFS) + "\n"},
  };
  for (const Row& row : rows) {
    // One expected text serves both counts, so the number of threads must not show in the output.
    for (const unsigned processors : {1u, 8u}) {
      SCOPED_TRACE(std::string(row.label) + ", " + std::to_string(processors) + " threads");
      // A new system for each run, because injected faults and written files stay in it.
      FakeSystem system;
      system.process.processors = processors;
      AddInputs(system);
      row.inject(system);
      const Outcome outcome = Extract(system);
      EXPECT_EQ(outcome.exit_status, 1);
      EXPECT_EQ(outcome.out, row.out);
      // The first entry failed: no file of it, partial or temporary, is left.
      for (const std::string& path : system.files.List()) {
        // The inputs were there before the run; whatever else is listed has to pass the check
        // below.
        if (path == "a.wad" || path == "a.dir") continue;
        // A trailing slash marks a directory. The second path is the directory one row puts in the
        // way; a regular file of that name has no slash and fails the check.
        EXPECT_TRUE(path == "out/" || path == "out/AMBIENT1.VAGp/") << path;
      }
    }
  }
}

// The threads stage files ahead of the one being moved into place; at the first failure the
// run stops where one thread stops, and every file staged beyond it is removed.
TEST(FaultTest, AFailureStopsWhereOneThreadStops) {
  std::string wad;
  // Ten entries of 100, 200, up to 1000 bytes, so entry k has 100 * k bytes and its size alone
  // identifies it.
  for (std::size_t size = 100; size < 1100; size += 100) wad += FakeVag("pGAV", size);
  const std::vector<std::string> arguments = {"--wad",  "a.wad", "--dict",   "a.dir",
                                              "--game", "3",     "--output", "out"};
  std::string expected;
  for (int k = 1; k <= 10; ++k) expected += "mono file named " + std::to_string(k) + " found\n";
  // Five lines for four finished files: the line for file 5 is printed before its rename fails.
  // Files 6 to 10 may already be staged by then, but must not be announced.
  for (int k = 1; k <= 5; ++k)
    expected += "writing VAG file to out/" + std::to_string(k) + ".VAGp\n";
  expected +=
      "Error: failed to write VAG file: rename out/5.VAGp: " + std::string(std::strerror(EISDIR)) +
      "\n";
  for (const unsigned processors : {1u, 2u, 8u}) {
    SCOPED_TRACE(processors);
    FakeSystem system;
    system.process.processors = processors;
    system.files.AddFile("a.wad", wad);
    // An empty dictionary is enough for game 3, whose entries are named by their position, from 1.
    system.files.AddFile("a.dir", "");
    system.files.AddDirectory("out");
    // A file cannot be renamed over a directory, so exactly the fifth file fails, whatever the
    // threads do.
    system.files.AddDirectory("out/5.VAGp");
    EXPECT_EQ(RunProgram(arguments, system), 1);
    EXPECT_EQ(system.terminal.output, expected);
    // The exact listing rules out leftovers under any name, which a search for known temporary
    // names could not.
    EXPECT_EQ(system.files.List(),
              (std::vector<std::string>{"a.dir", "a.wad", "out/", "out/1.VAGp", "out/2.VAGp",
                                        "out/3.VAGp", "out/4.VAGp", "out/5.VAGp/"}));
    // The last file before the failure must be complete: entry 4 has 400 bytes.
    EXPECT_EQ(system.files.Find("out/4.VAGp")->content, FakeVag("pGAV", 400));
  }
}

// Files staged ahead on other threads hold disk space and open files; a file that fails for
// want of them is written again with nothing staged beside it, so that the run ends as on one
// thread: the same lines, the same files, the same status.
TEST(FaultTest, RunningOutOfAResourceEndsAsOnOneThread) {
  // Ten files of 100 to 1000 kB: large enough for eight writing threads.
  std::string wad;
  // The ten files take 5500000 bytes together, the sum the disk sizes below are measured against.
  for (std::size_t k = 1; k <= 10; ++k) wad += FakeVag("pGAV", 100000 * k);
  const std::vector<std::string> arguments = {"--wad",  "a.wad", "--dict",   "a.dir",
                                              "--game", "3",     "--output", "out"};
  struct Row {
    const char* label;
    void (*inject)(FakeSystem&);
    bool extract_twice;  // the second run replaces the files of the first
    int files_written;   // of the run that counts
    std::string error;   // its last line, if any
  };
  const std::string no_space = std::strerror(ENOSPC);
  // A filling disk: files 1 to 5 take 1500000 bytes, and the sixth would bring that to 2100000,
  // over 2000000. When replacing, the old file stays until the new one is complete, so the 5500000
  // bytes already there leave 700000 of 6200000: file 7 just fits and file 8 does not. With
  // 6500000 there is 1000000 free, exactly the size of file 10. The file-size limit of 450000 lets
  // file 4 (400000) through and stops file 5.
  const Row rows[] = {
      {"a disk that fills up", [](FakeSystem& s) { s.files.disk_space = 2000000; }, false, 5,
       "Error: failed to write VAG file: write out/6.VAGp: " + no_space + "\n"},
      {"a disk too full to hold the old and the new file",
       [](FakeSystem& s) { s.files.disk_space = 6200000; }, true, 7,
       "Error: failed to write VAG file: write out/8.VAGp: " + no_space + "\n"},
      {"a disk with room for one more file at a time",
       [](FakeSystem& s) { s.files.disk_space = 6500000; }, true, 10, ""},
      {"few open files", [](FakeSystem& s) { s.files.max_open_files = 3; }, false, 10, ""},
      {"a file-size limit", [](FakeSystem& s) { s.files.max_file_size = 450000; }, false, 4,
       "Error: failed to write VAG file: write out/5.VAGp: " + std::string(std::strerror(EFBIG)) +
           "\n"},
  };
  for (const Row& row : rows) {
    std::string expected;
    for (int k = 1; k <= 10; ++k) expected += "mono file named " + std::to_string(k) + " found\n";
    // The failing file is announced too: 5 files written means 6 lines.
    const int lines = row.error.empty() ? 10 : row.files_written + 1;
    for (int k = 1; k <= lines; ++k) {
      expected += "writing VAG file to out/" + std::to_string(k) + ".VAGp\n";
    }
    // A run ends in either the summary or the error, never both.
    expected += row.error.empty() ? "wrote 10 VAG files to out\n" : row.error;
    for (const unsigned processors : {1u, 2u, 8u}) {
      SCOPED_TRACE(std::string(row.label) + ", " + std::to_string(processors) + " processors");
      FakeSystem system;
      system.process.processors = processors;
      system.files.AddFile("a.wad", wad);
      system.files.AddFile("a.dir", "");
      row.inject(system);
      // The first run meets the same limits and must succeed: 5500000 bytes fit on either disk.
      // Its output is dropped so that only the second run is compared.
      if (row.extract_twice) {
        ASSERT_EQ(RunProgram(arguments, system), 0);
        system.terminal.output.clear();
      }
      EXPECT_EQ(RunProgram(arguments, system), row.error.empty() ? 0 : 1);
      EXPECT_EQ(system.terminal.output, expected);
      std::vector<std::string> files = {"a.dir", "a.wad", "out/"};
      // A second run that stops at file 8 still leaves ten files, because files 8 to 10 of the
      // first run stay until something replaces them.
      const int left = row.extract_twice ? 10 : row.files_written;
      for (int k = 1; k <= left; ++k) files.push_back("out/" + std::to_string(k) + ".VAGp");
      // The listing is in byte order, not numeric order: "1.VAGp" comes before "10.VAGp", and that
      // before "2.VAGp".
      std::sort(files.begin(), files.end());
      EXPECT_EQ(system.files.List(), files);
      // The sizes show that no file was left partly written, neither a new one nor an old one
      // whose replacement failed.
      for (int k = 1; k <= left; ++k) {
        EXPECT_EQ(system.files.Find("out/" + std::to_string(k) + ".VAGp")->content.size(),
                  100000u * static_cast<unsigned>(k));
      }
      // Checked here because this test calls RunProgram directly and not through Extract.
      EXPECT_EQ(system.files.open_handles(), 0);
    }
  }
}

TEST(FaultTest, NeverReplacesAnInput) {
  for (const char* input : {"wad", "dict"}) {
    SCOPED_TRACE(input);
    FakeSystem system;
    system.files.AddDirectory("out");
    const std::string wad = FakeVag("VAGp", 300) + FakeVag("VAGp", 200);
    const std::string dict = Dictionary(12, {"AMBIENT1", "AMBIENT2"});
    const bool is_wad = std::string(input) == "wad";
    // The chosen input sits exactly where the second entry would be written; the other has a path
    // of its own. The first entry can therefore be written before the clash is met.
    system.files.AddFile(is_wad ? "out/AMBIENT2.VAGp" : "a.wad", wad);
    system.files.AddFile(is_wad ? "a.dir" : "out/AMBIENT2.VAGp", dict);
    const std::vector<std::string> arguments = {"--wad",    is_wad ? "out/AMBIENT2.VAGp" : "a.wad",
                                                "--dict",   is_wad ? "a.dir" : "out/AMBIENT2.VAGp",
                                                "--game",   "1",
                                                "--output", "out"};
    EXPECT_EQ(RunProgram(arguments, system), 1);
    EXPECT_EQ(system.terminal.output,
              "mono file named AMBIENT1 found\nmono file named AMBIENT2 found\n"
              "writing VAG file to out/AMBIENT1.VAGp\nwriting VAG file to out/AMBIENT2.VAGp\n"
              "Error: failed to write VAG file: out/AMBIENT2.VAGp is the " +
                  std::string(is_wad ? "WAD file" : "dict file") +
                  " being read (out/AMBIENT2.VAGp)\n");
    // The refusal has to come before the file is touched: the input keeps every byte, and the
    // first entry stays as written.
    EXPECT_EQ(system.files.Find("out/AMBIENT2.VAGp")->content, is_wad ? wad : dict);
    EXPECT_EQ(system.files.Find("out/AMBIENT1.VAGp")->content, FakeVag("VAGp", 300));
  }
}

// A mapped input shows the file as it is now: a WAD or a dictionary that changes while the run
// uses it fails the run, after the scan or before the next file is put in place.
TEST(FaultTest, AnInputThatChangesFailsTheRun) {
  const std::string changed = ": file changed while it was being read\n";
  struct Row {
    const char* label;
    const char* touched;
    // Each line is one write, so the number picks a moment: 1 and 2 are the scan's lines, 3
    // announces AMBIENT1 and 4 announces AMBIENT2.
    int at_output;  // touched just before this write to standard output, from 1
    std::vector<std::string> arguments;
    std::string out;
    std::vector<std::string> files;
  };
  // Without "--output" the run only lists the entries, and even then a changed input has to fail
  // it.
  const std::vector<std::string> list = {"--wad", "a.wad", "--dict", "a.dir", "--game", "1"};
  std::vector<std::string> extract = list;
  extract.insert(extract.end(), {"--output", "out"});
  // A change during the scan is reported once the scan's lines are out and before the output
  // directory is made, so no files are expected. A change at write 4 finds AMBIENT1 in place and
  // must keep AMBIENT2 out, although its line has been printed.
  const Row rows[] = {
      {"the WAD during the scan",
       "a.wad",
       1,
       list,
       kWritingLines.substr(0, kWritingLines.find("writing")) +
           "Error: failed to read WAD file: read a.wad" + changed,
       {}},
      {"the dictionary during the scan",
       "a.dir",
       2,
       extract,
       kWritingLines.substr(0, kWritingLines.find("writing")) +
           "Error: failed to read dict file: read a.dir" + changed,
       {}},
      {"the WAD during the writes",
       "a.wad",
       4,
       extract,
       kWritingLines + "writing VAG file to out/AMBIENT2.VAGp\n" +
           "Error: failed to read WAD file: read a.wad" + changed,
       {"out/", "out/AMBIENT1.VAGp"}},
  };
  for (const Row& row : rows) {
    for (const unsigned processors : {1u, 8u}) {
      SCOPED_TRACE(std::string(row.label) + ", " + std::to_string(processors) + " threads");
      FakeSystem system;
      system.process.processors = processors;
      system.files.map_files = true;
      AddInputs(system);
      int writes = 0;
      system.terminal.on_output = [&] {
        // The count equals at_output once, so the file is touched a single time.
        if (++writes == row.at_output) system.files.Touch(row.touched);
      };
      EXPECT_EQ(RunProgram(row.arguments, system), 1);
      EXPECT_EQ(system.terminal.output, row.out);
      std::vector<std::string> files = {"a.dir", "a.wad"};
      files.insert(files.end(), row.files.begin(), row.files.end());
      std::sort(files.begin(), files.end());
      EXPECT_EQ(system.files.List(), files);
    }
  }
}

// A file that opening to write would refuse is refused the same way, and stays as it was.
TEST(FaultTest, RefusesAFileItMayNotWrite) {
  FakeSystem system;
  AddInputs(system);
  system.files.AddDirectory("out");
  system.files.AddFile("out/AMBIENT2.VAGp", "someone else's");
  // On POSIX systems a rename needs permission for the directory, not for the file it replaces, so
  // finishing by rename would not by itself respect this setting.
  system.files.SetReadOnly("out/AMBIENT2.VAGp");
  const Outcome outcome = Extract(system);
  EXPECT_EQ(outcome.exit_status, 1);
  // The refusal names "open" as its operation and comes only at the second file; the first is
  // written as usual.
  EXPECT_EQ(outcome.out, kWritingLines +
                             "writing VAG file to out/AMBIENT2.VAGp\n"
                             "Error: failed to write VAG file: open out/AMBIENT2.VAGp: " +
                             platform::PermissionDeniedError().description + "\n");
  EXPECT_EQ(system.files.Find("out/AMBIENT2.VAGp")->content, "someone else's");
  EXPECT_EQ(system.files.List(),
            (std::vector<std::string>{"a.dir", "a.wad", "out/", "out/AMBIENT1.VAGp",
                                      "out/AMBIENT2.VAGp"}));
}

TEST(FaultTest, AFailedStandardOutputStillWritesEveryFile) {
  // Extract is not used here, since it requires standard error to be empty.
  FakeSystem system;
  AddInputs(system);
  system.terminal.output_error = ENOSPC;
  const std::vector<std::string> arguments = {"--wad",  "a.wad", "--dict",   "a.dir",
                                              "--game", "1",     "--output", "out"};
  EXPECT_EQ(RunProgram(arguments, system), 1);
  // Several lines fail to print, yet the failure is reported once, on the stream that still works.
  EXPECT_EQ(system.terminal.error,
            "Error: failed to write standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
  EXPECT_EQ(system.files.Find("out/AMBIENT2.VAGp")->content, FakeVag("VAGp", 30000));
}

// The fault handler writes the line as it stands; a path from outside in it is escaped for a
// terminal beforehand, as every other line is.
TEST(MappedInputsTest, GuardWithLinesShownAsTheirStreamShowsThem) {
  FakeSystem system;
  // ESC ] 0 ; up to BEL is the sequence that sets a terminal's window title, so printing this name
  // raw would act on the terminal.
  const std::string wad = "\x1b]0;x\x07.wad";
  system.files.AddFile(wad, FakeVag("VAGp", 100));
  system.files.AddFile("a.dir", Dictionary(12, {"AMBIENT1"}));
  system.files.map_files = true;
  // Only standard output is a terminal here, so the two forms of the line must differ: escaped for
  // output, unchanged for error.
  system.terminal.output_terminal = true;
  std::optional<platform::InputFiles::FaultLines> lines;
  system.terminal.on_output = [&] {
    for (const auto& [region, registered] : system.files.fault_lines) {
      // Capital "WAD" occurs in the words of the message and not in the path, which ends in
      // ".wad", so this picks the WAD's region and not the dictionary's. The first match is kept.
      if (!lines && registered.error.find("WAD") != std::string::npos) lines = registered;
    }
  };
  const std::vector<std::string> arguments = {"--wad", wad, "--dict", "a.dir", "--game", "1"};
  EXPECT_EQ(RunProgram(arguments, system), 0);
  // Stops the test here if no region was seen, since the lines below dereference the optional.
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->output,
            "Error: failed to read WAD file: read \\x1b]0;x\\x07.wad: file shrank while it was "
            "being read\n");
  EXPECT_EQ(lines->error, "Error: failed to read WAD file: read " + wad +
                              ": file shrank while it was being read\n");
}

TEST(MappedInputsTest, AreGuardedWithTheirErrorLinesUntilTheProgramEnds) {
  FakeSystem system;
  AddInputs(system);
  system.files.map_files = true;
  std::vector<std::string> lines;
  // Seen from inside the run, while both inputs are mapped.
  system.terminal.on_output = [&] {
    // Keeps the lines from the first write at which any are registered; later writes would add
    // them again.
    if (!lines.empty()) return;
    for (const auto& [region, line] : system.files.fault_lines) lines.push_back(line.output);
  };
  const std::vector<std::string> arguments = {"--wad", "a.wad", "--dict", "a.dir", "--game", "1"};
  EXPECT_EQ(RunProgram(arguments, system), 0);
  // Sorted because the order of the regions is not under test; "WAD" comes before "dict", as
  // capitals sort first.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "Error: failed to read WAD file: read a.wad: file shrank while it was being read\n",
          "Error: failed to read dict file: read a.dir: file shrank while it was being read\n"}));
  // The mappings are left for the end of the process to undo.
  EXPECT_EQ(system.files.mappings, 2);
  // The lines stay registered as long as the mappings do, one for each input.
  EXPECT_EQ(system.files.fault_lines.size(), 2u);
}

}  // namespace
}  // namespace wadcarve
