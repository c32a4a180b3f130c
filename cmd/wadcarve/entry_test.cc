// The whole program over the in-memory file system, for the faults a real disk cannot be
// made to produce on demand.
#include "entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "capturing_console.h"
#include "fake_system_calls.h"
#include "wad_builder.h"

namespace wadcarve {
namespace {

using testing::CapturingConsole;
using testing::Dictionary;
using testing::FakeSystemCalls;
using testing::VagFile;

struct Outcome {
  int exit_status;
  std::string out;
};

// The dictionary names the two files in the order in which they follow each other in the WAD. The
// first is built with 70000, more than the disk space of 50000 in the full disk row, so the
// failure there falls on AMBIENT1.
FakeSystemCalls WithInputs() {
  FakeSystemCalls system;
  system.AddFile("a.wad", VagFile("VAGp", 70000) + VagFile("VAGp", 30000));
  system.AddFile("a.dir", Dictionary(12, {"AMBIENT1", "AMBIENT2"}));
  return system;
}

// Runs the program and checks what must hold after success and failure alike: whole lines, nothing
// on Err and no handle left open. `system` is taken by reference so that a test can look at the
// files afterwards.
Outcome Extract(FakeSystemCalls& system) {
  const std::vector<std::string> arguments = {"--wad",  "a.wad", "--dict",   "a.dir",
                                              "--game", "1",     "--output", "out"};
  CapturingConsole console;
  const int exit_status = RunProgram(arguments, console, system);
  // Every message is one whole line, written at once.
  for (const std::string& write : console.writes) {
    EXPECT_TRUE(write.ends_with("\n")) << write;
    // The first line end must also be the last character. For an empty write both sides are npos
    // and this check passes, so the one above is what catches it.
    EXPECT_EQ(write.find('\n'), write.size() - 1) << write;
  }
  EXPECT_EQ(console.err, "");
  EXPECT_EQ(system.open_handles(), 0);
  return {exit_status, console.out};
}

// The line for a file is printed before its failure is reported, so the rows that fail on AMBIENT1
// expect it as well.
const std::string kWritingLines =
    "mono file named AMBIENT1 found\n"
    "mono file named AMBIENT2 found\n"
    "writing VAG file to out/AMBIENT1.VAGp\n";

// Reads and writes are capped far below the size of either file and calls are interrupted, so
// complete files need loops that retry and carry on where the last call stopped.
TEST(FaultTest, ShortAndInterruptedCallsStillGiveCompleteFiles) {
  FakeSystemCalls system = WithInputs();
  system.max_read_chunk = 1000;
  system.max_write_chunk = 777;
  system.interrupt_each_call = true;
  const Outcome outcome = Extract(system);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.out, kWritingLines +
                             "writing VAG file to out/AMBIENT2.VAGp\n"
                             "wrote 2 VAG files to out\n");
  EXPECT_EQ(system.Find("out/AMBIENT1.VAGp")->content, VagFile("VAGp", 70000));
  EXPECT_EQ(system.Find("out/AMBIENT2.VAGp")->content, VagFile("VAGp", 30000));
}

// Each row gets a new system, so no fault carries over to the next. The expected texts use
// strerror because its wording differs between platforms.
TEST(FaultTest, EveryFaultEndsInItsErrorLine) {
  struct Row {
    const char* label;
    void (*inject)(FakeSystemCalls&);
    std::string out;
  };
  const Row rows[] = {
      {"a failing close", [](FakeSystemCalls& s) { s.close_error = EIO; },
       kWritingLines + "Error: failed to write VAG file: close out/AMBIENT1.VAGp: " +
           std::strerror(EIO) + "\n"},
      {"a full disk", [](FakeSystemCalls& s) { s.disk_space = 50000; },
       kWritingLines + "Error: failed to write VAG file: write out/AMBIENT1.VAGp: " +
           std::strerror(ENOSPC) + "\n"},
      {"a read error part-way", [](FakeSystemCalls& s) { s.read_error_after = 4096; },
       std::string("Error: failed to read WAD file: read a.wad: ") + std::strerror(EIO) + "\n"},
      {"a failing mkdir", [](FakeSystemCalls& s) { s.mkdir_error = EROFS; },
       std::string("mono file named AMBIENT1 found\nmono file named AMBIENT2 found\n") +
           "Error: failed to create output directory: mkdir out: " + std::strerror(EROFS) + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FakeSystemCalls system = WithInputs();
    row.inject(system);
    const Outcome outcome = Extract(system);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out, row.out);
  }
}

// The guard lines are gone once the run ends, so a console that is called during the run has to
// collect them.
TEST(MappedInputsTest, AreGuardedWithTheirErrorLinesAndUnmapped) {
  FakeSystemCalls system = WithInputs();
  system.map_files = true;
  std::vector<std::string> lines;
  // Seen from inside the run, while both inputs are mapped.
  class Spy final : public Console {
   public:
    Spy(FakeSystemCalls& system, std::vector<std::string>& lines)
        : system_(system), lines_(lines) {}
    void Out(std::string_view) override {
      // Copies the lines once; later calls find the list filled and add no duplicates.
      if (lines_.empty()) {
        for (const auto& [region, line] : system_.fault_lines) lines_.push_back(line);
      }
    }
    void Err(std::string_view) override {}

   private:
    FakeSystemCalls& system_;
    std::vector<std::string>& lines_;
  } spy(system, lines);
  const std::vector<std::string> arguments = {"--wad", "a.wad", "--dict", "a.dir", "--game", "1"};
  EXPECT_EQ(RunProgram(arguments, spy, system), 0);
  // Sorting keeps the comparison independent of the order in which fault_lines is walked.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "Error: failed to read WAD file: read a.wad: file shrank while it was being read\n",
          "Error: failed to read dict file: read a.dir: file shrank while it was being read\n"}));
  EXPECT_EQ(system.mappings, 0);
  EXPECT_TRUE(system.fault_lines.empty());
}

}  // namespace
}  // namespace wadcarve
