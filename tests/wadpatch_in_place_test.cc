// The built wadpatch where it writes over what a modder has: links, pipes, modes, owners, other
// names of one file, one output named twice, and two runs at once. Each case leaves the files
// exactly as it says.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/archive.h"
#include "support/subprocess.h"
#include "support/synthetic_vag.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ProcessResult;
using platform::testing::RunProcess;
using platform::testing::TempDir;

const std::string kExamples = WADCARVE_EXAMPLES_DIR;

// Uses lstat, so a symlink would report its own mode and not its target's. The mask 07777 drops
// the file type and keeps the permission, set-ID and sticky bits. If lstat fails, the test is
// marked failed and the zeroed struct gives mode 0.
unsigned ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// SetUp makes the inputs and the reference results once per test in dir_. The cases then run
// wadpatch in directories of their own and compare what it leaves there with those references.
class WadpatchInPlaceTest : public ::testing::Test {
 protected:
  // The example archive; long.VAGp, which grows the first slot (the dictionary changes), and
  // short.VAGp, which fits the second; and what wadpatch makes of each with --output.
  void SetUp() override {
    fs::copy_file(kExamples + "/tones.wad", dir_.path() / "tones.wad");
    fs::copy_file(kExamples + "/tones.dir", dir_.path() / "tones.dir");
    dir_.Write(
        "long.VAGp",
        tonecrate::testing::Text(tonecrate::testing::MakeVagFile(
            "LONG", 22050,
            tonecrate::testing::MakeAdpcmFrames(tonecrate::testing::Tone(200, 900, 2, 22050)))));
    dir_.Write(
        "short.VAGp",
        tonecrate::testing::Text(tonecrate::testing::MakeVagFile(
            "SHORT", 22050,
            tonecrate::testing::MakeAdpcmFrames(tonecrate::testing::Tone(300, 300, 0.1, 22050)))));
    // These runs write to new names, so tones.wad and tones.dir stay as the originals that later
    // checks compare with. What they write is what an --in-place run with the same replacement
    // must leave, byte for byte.
    ASSERT_EQ(Patch(dir_.path(), {"--wad=tones.wad", "--dict=tones.dir", "-o", "grown.wad",
                                  "--output-dict", "grown.dir", "#1=long.VAGp"})
                  .exit_status,
              0);
    ASSERT_EQ(Patch(dir_.path(),
                    {"--wad=tones.wad", "--dict=tones.dir", "-o", "fitted.wad", "#2=short.VAGp"})
                  .exit_status,
              0);
    // Were the two dictionaries equal, a case that expects grown.dir could pass without the
    // dictionary having been written at all.
    ASSERT_NE(Read("grown.dir"), Read("tones.dir"));
  }

  // Runs wadpatch with `where` as its working directory, so relative names in the arguments, and
  // in the messages that repeat them, mean files of that one case. With -q, what remains on
  // standard error can be compared whole.
  static ProcessResult Patch(const fs::path& where, std::vector<std::string> more) {
    std::vector<std::string> arguments = {"-q", "-g1"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunProcess(WADPATCH_BINARY, arguments, where);
  }

  std::string Read(const std::string& name) const { return dir_.Read(name); }

  // A directory of its own for one case, with the archive and the two new files.
  void Fill(const TempDir& row) const {
    for (const char* name : {"tones.wad", "tones.dir", "long.VAGp", "short.VAGp"}) {
      fs::copy_file(dir_.path() / name, row.path() / name);
    }
  }

  TempDir dir_;
};

TEST_F(WadpatchInPlaceTest, LeavesEveryFileAsTheCaseSays) {
  // One row of the table. An empty setup is skipped, but check is called unconditionally and must
  // be set. err is the whole of standard error, so an empty string demands that the run says
  // nothing there.
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> setup;
    std::vector<std::string> arguments;
    int exit_status;
    std::string err;
    std::function<void(const fs::path&)> check;
  };
  // The lambdas below hold references to these strings and run only in the loop at the end, so the
  // strings must stay declared ahead of the table and in this scope.
  const std::string original_wad = Read("tones.wad");
  const std::string original_dict = Read("tones.dir");
  const std::string grown_wad = Read("grown.wad");
  const std::string grown_dict = Read("grown.dir");
  const std::string fitted_wad = Read("fitted.wad");
  const auto read = [](const fs::path& path) { return platform::testing::ReadFileBytes(path); };
  const auto untouched = [&](const fs::path& at) {
    EXPECT_EQ(read(at / "tones.wad"), original_wad);
    EXPECT_EQ(read(at / "tones.dir"), original_dict);
  };
  // Expected messages repeat a path as the argument spells it: --output-dict=./new.wad is reported
  // as ./new.wad. Changing an argument therefore means changing its message too.
  std::vector<Case> cases = {
      {"links to the archive and its dictionary stay links to the patched files",
       [](const fs::path& at) {
         fs::create_directory(at / "game");
         fs::rename(at / "tones.wad", at / "game/tones.wad");
         fs::rename(at / "tones.dir", at / "game/tones.dir");
         // One link holds a path relative to its own directory, the other the full path, so both
         // ways of resolving a target are covered. The targets lie in game/, away from the links.
         fs::create_symlink("game/tones.wad", at / "link.wad");
         fs::create_symlink(at / "game/tones.dir", at / "link.dir");
       },
       {"--wad=link.wad", "--dict=link.dir", "--in-place", "#1=long.VAGp"},
       0,
       "",
       [&](const fs::path& at) {
         // read_symlink gives the stored text without following it, so these two checks fail if a
         // link was replaced by a file or pointed elsewhere. The next two look at the files behind
         // the links.
         EXPECT_EQ(fs::read_symlink(at / "link.wad"), "game/tones.wad");
         EXPECT_EQ(fs::read_symlink(at / "link.dir"), at / "game/tones.dir");
         EXPECT_EQ(read(at / "game/tones.wad"), grown_wad);
         EXPECT_EQ(read(at / "game/tones.dir"), grown_dict);
       }},
      {"a pipe as the archive is refused",
       [](const fs::path& at) { ASSERT_EQ(::mkfifo((at / "pipe.wad").c_str(), 0644), 0); },
       {"--wad=pipe.wad", "--dict=tones.dir", "--in-place", "#2=short.VAGp"},
       1,
       "wadpatch: --in-place needs a regular file: pipe.wad is a pipe\n",
       [&](const fs::path& at) {
         // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the
         // run instead of producing the refusal.
         EXPECT_TRUE(fs::is_fifo(at / "pipe.wad"));
         untouched(at);
       }},
      {"a device as the dictionary is refused",
       {},
       {"--wad=tones.wad", "--dict=/dev/null", "--in-place", "#2=short.VAGp"},
       1,
       "wadpatch: --in-place needs a regular file: /dev/null is a character device\n",
       untouched},
      {"another name of the archive keeps the archive as it was, and that is said",
       [](const fs::path& at) { fs::create_hard_link(at / "tones.wad", at / "other.wad"); },
       {"--wad=tones.wad", "--dict=tones.dir", "--in-place", "#2=short.VAGp"},
       0,
       "wadpatch: tones.wad: the file has 2 names: --in-place gives this one the patched file, "
       "and the others keep the file as it was\n",
       [&](const fs::path& at) {
         // The two names shared one file before the run. Had it been written through, other.wad
         // would hold the patched bytes as well; differing contents show that only the name
         // tones.wad was given a new file.
         EXPECT_EQ(read(at / "tones.wad"), fitted_wad);
         EXPECT_EQ(read(at / "other.wad"), original_wad);
       }},
      {"--output and --output-dict naming one path",
       {},
       {"--wad=tones.wad", "--dict=tones.dir", "-f", "-o", "new.wad", "--output-dict=./new.wad",
        "#1=long.VAGp"},
       1,
       "wadpatch: ./new.wad: --output and --output-dict name one file: the archive and its "
       "dictionary need two\n",
       [&](const fs::path& at) { EXPECT_FALSE(fs::exists(at / "new.wad")); }},
      {"--output and --output-dict naming one file through a link",
       [](const fs::path& at) { fs::create_symlink("new.wad", at / "to-new"); },
       {"--wad=tones.wad", "--dict=tones.dir", "-o", "to-new", "--output-dict=new.wad",
        "#1=long.VAGp"},
       1,
       "wadpatch: new.wad: --output and --output-dict name one file: the archive and its "
       "dictionary need two\n",
       [&](const fs::path& at) {
         // to-new points at a file that does not exist, so the clash shows only once the link's
         // target is worked out. Neither the refused output nor a replacement for the link may
         // appear.
         EXPECT_FALSE(fs::exists(at / "new.wad"));
         EXPECT_TRUE(fs::is_symlink(at / "to-new"));
       }},
      {"--output and --output-dict naming one file that exists, with --force",
       [](const fs::path& at) {
         // The temporary stream is closed at the end of this statement, so the text is on disk
         // before wadpatch starts.
         std::ofstream(at / "old.wad") << "someone's";
         fs::create_symlink("old.wad", at / "to-old");
       },
       {"--wad=tones.wad", "--dict=tones.dir", "-f", "-o", "old.wad", "--output-dict=to-old",
        "#1=long.VAGp"},
       1,
       "wadpatch: to-old: --output and --output-dict name one file: the archive and its "
       "dictionary need two\n",
       [&](const fs::path& at) { EXPECT_EQ(read(at / "old.wad"), "someone's"); }},
      {"--output through a link to the archive",
       [](const fs::path& at) { fs::create_symlink("tones.wad", at / "to-wad"); },
       {"--wad=tones.wad", "--dict=tones.dir", "-f", "-o", "to-wad", "#2=short.VAGp"},
       1,
       "wadpatch: to-wad: to-wad is the WAD file being read (--in-place patches it in place)\n",
       [&](const fs::path& at) {
         EXPECT_TRUE(fs::is_symlink(at / "to-wad"));
         untouched(at);
       }},
      {"the archive as its own dictionary",
       {},
       {"--wad=tones.wad", "--dict=./tones.wad", "--in-place", "#2=short.VAGp"},
       1,
       "wadpatch: ./tones.wad: is the archive itself: --in-place cannot write the two over one "
       "file\n",
       untouched},
  };
  for (const unsigned mode : {0600u, 0640u, 0664u, 0755u}) {
    // to_string prints the mode in decimal, so 0600 shows up in a failure trace as "mode 384 is
    // kept" and 0755 as 493. Both lambdas copy mode, because the loop variable is gone by the time
    // they are called.
    cases.push_back({"mode " + std::to_string(mode) + " is kept",
                     [mode](const fs::path& at) {
                       // chmod sets the exact bits whatever the umask is, which creating a file
                       // with that mode would not.
                       ASSERT_EQ(::chmod((at / "tones.wad").c_str(), mode), 0);
                       ASSERT_EQ(::chmod((at / "tones.dir").c_str(), mode), 0);
                     },
                     {"--wad=tones.wad", "--dict=tones.dir", "--in-place", "#1=long.VAGp"},
                     0,
                     "",
                     [&, mode](const fs::path& at) {
                       EXPECT_EQ(ModeOf(at / "tones.wad"), mode);
                       EXPECT_EQ(ModeOf(at / "tones.dir"), mode);
                       // The replacement grows a slot, so both files have new contents; the modes
                       // checked above are thus those of rewritten files.
                       EXPECT_EQ(read(at / "tones.wad"), grown_wad);
                       EXPECT_EQ(read(at / "tones.dir"), grown_dict);
                     }});
  }
  // Only root may give a file to another user.
  if (::geteuid() == 0) {
    cases.push_back({"owner and group are kept",
                     [](const fs::path& at) {
                       for (const char* name : {"tones.wad", "tones.dir"}) {
                         // A failing ASSERT in a lambda returns from the lambda only: the run and
                         // the check still follow.
                         ASSERT_EQ(::chown((at / name).c_str(), 65534, 65534), 0);
                       }
                     },
                     {"--wad=tones.wad", "--dict=tones.dir", "--in-place", "#1=long.VAGp"},
                     0,
                     "",
                     [](const fs::path& at) {
                       for (const char* name : {"tones.wad", "tones.dir"}) {
                         struct stat info {};
                         ASSERT_EQ(::stat((at / name).c_str(), &info), 0);
                         EXPECT_EQ(info.st_uid, 65534u) << name;
                         EXPECT_EQ(info.st_gid, 65534u) << name;
                       }
                     }});
  }
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // A fresh directory for each row, so no row sees links, modes or outputs of an earlier one.
    const TempDir at;
    Fill(at);
    if (row.setup) row.setup(at.path());
    const ProcessResult result = Patch(at.path(), row.arguments);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.exit_status, row.exit_status);
    row.check(at.path());
    // Nothing of the run's own is left behind.
    for (const auto& entry : fs::directory_iterator(at.path())) {
      // directory_iterator leaves out "." and "..", and no setup creates a dotted name, so one
      // found here came from the run.
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
  }
}

// Two runs patching one archive at once both land: each takes the archive's lock, and one that
// waited patches the archive that the other left. A lock held elsewhere holds the run off.
TEST_F(WadpatchInPlaceTest, TwoRunsAtOnceBothLand) {
  // One run making both replacements gives the expected result. They go to different slots, so the
  // order in which two separate runs make them does not matter.
  ASSERT_EQ(Patch(dir_.path(), {"--wad=tones.wad", "--dict=tones.dir", "-o", "both.wad",
                                "#2=short.VAGp", "#3=short.VAGp"})
                .exit_status,
            0);
  const std::string both = Read("both.wad");
  // A run waits for the archive's lock, or for the dictionary's where it came after the other
  // run had replaced the archive (its new file is not locked), and says so.
  const auto waited = [](const std::string& err) {
    // The text must match one of these four whole: no waiting, waiting for either file, or for
    // both with the archive first. Any other message, or the two lines reversed, is rejected.
    for (const std::string& lines :
         {std::string(),
          std::string("wadpatch: tones.wad: another run is replacing it: waiting for it to end\n"),
          std::string("wadpatch: tones.dir: another run is replacing it: waiting for it to end\n"),
          std::string(
              "wadpatch: tones.wad: another run is replacing it: waiting for it to end\n"
              "wadpatch: tones.dir: another run is replacing it: waiting for it to end\n")}) {
      if (err == lines) return true;
    }
    return false;
  };
  // Which run gets ahead differs from round to round, so each round starts from fresh files and
  // accepts either order.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const TempDir at;
    Fill(at);
    // Each thread writes its own element, and both are read only after the join, so no lock is
    // needed.
    ProcessResult results[2];
    std::thread second([&] {
      results[1] =
          Patch(at.path(), {"--wad=tones.wad", "--dict=tones.dir", "--in-place", "#3=short.VAGp"});
    });
    results[0] =
        Patch(at.path(), {"--wad=tones.wad", "--dict=tones.dir", "--in-place", "#2=short.VAGp"});
    second.join();
    for (const ProcessResult& result : results) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_TRUE(waited(result.err)) << result.err;
    }
    // A run that patched a copy read before the other finished would drop the other's sound, and
    // the file would differ from the reference.
    EXPECT_EQ(platform::testing::ReadFileBytes(at.path() / "tones.wad"), both);
  }
  const TempDir at;
  Fill(at);
  // A flock lock belongs to the open file, which a forked child shares. Without O_CLOEXEC the
  // started wadpatch could inherit the descriptor and keep the lock alive after the close below,
  // waiting for itself.
  const int held = ::open((at.path() / "tones.wad").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ProcessResult result;
  // Until the join only EXPECT is used: an ASSERT that returned early would destroy a joinable
  // thread, which ends the whole program.
  std::thread run([&] {
    result =
        Patch(at.path(), {"--wad=tones.wad", "--dict=tones.dir", "--in-place", "#2=short.VAGp"});
  });
  // Gives the run time to start and reach the lock; the archive must still hold its original bytes
  // afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(platform::testing::ReadFileBytes(at.path() / "tones.wad"), Read("tones.wad"));
  ::close(held);
  // The lock has to be released before this join, since the run cannot end while it is held.
  run.join();
  EXPECT_EQ(result.exit_status, 0);
  // Empty output passes too: a run that reached the lock only after its release had nothing to
  // wait for.
  EXPECT_TRUE(waited(result.err)) << result.err;
  EXPECT_EQ(platform::testing::ReadFileBytes(at.path() / "tones.wad"), Read("fitted.wad"));
}

}  // namespace
