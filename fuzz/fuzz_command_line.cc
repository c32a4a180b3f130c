// Runs the whole program on arbitrary argument vectors over an in-memory file system: never a
// crash, exit status 0 or 1, every message whole lines written at once.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/output_directory.h"
#include "program.h"
#include "require.h"
#include "support/archive.h"
#include "support/fake_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The arguments are the input's NUL-separated parts.
  std::vector<std::string> arguments(1);
  // Each NUL ends one argument and opens the next, so "a\0b" gives two arguments and a lone NUL
  // gives two empty ones. The NUL that would open a 33rd ends the loop, and the rest of the input
  // is dropped.
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (arguments.size() == 32) break;
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  // The vector starts with one empty string, so without this an empty input would pass one empty
  // argument rather than none.
  if (size == 0) arguments.clear();

  platform::testing::FakeSystem system;
  using tonecrate::testing::Dictionary;
  using tonecrate::testing::FakeVag;
  system.files.AddFile("a.wad", FakeVag("VAGp", 40) + FakeVag("VAGp", 30) + FakeVag("pGAV", 20));
  system.files.AddFile("a.dir", Dictionary(12, {"AMBIENT1", "../x", "a\\b"}));
  system.files.AddFile("b.dir", Dictionary(16, {"one", "two", "three"}));
  system.files.AddDirectory("folder");
  const int status = wadcarve::RunProgram(arguments, system);

  Require(status == 0 || status == 1, "exit status is 0 or 1");
  for (const auto& write : system.terminal.stream_writes) {
    Require(!write.text.empty() && write.text.back() == '\n', "every write ends a line");
  }
  // From position 0, rfind can match only at the very start, so this tests whether the last write
  // begins with the prefix.
  const bool ends_in_error = !system.terminal.stream_writes.empty() &&
                             system.terminal.stream_writes.back().text.rfind("Error: ", 0) == 0;
  Require(status == 0 || ends_in_error, "a failure ends in its Error line");
  Require(system.terminal.error.empty() || system.terminal.error.rfind("Incorrect Usage: ", 0) == 0,
          "standard error");
  Require(system.files.open_handles() == 0, "every file is closed");
  for (const std::string& path : system.files.List()) {
    // The search starts at the next-to-last character, so that a slash ending the path is not
    // taken for the one before the name: "out/x" gives "x" and "a/b/" gives "b/".
    const std::size_t name = path.find_last_of('/', path.size() - 2);
    Require(!cli::TemporaryFileProcess(path.substr(name == std::string::npos ? 0 : name + 1)) ||
                path.back() == '/',
            "no temporary file is left");
  }
  return 0;
}
