// The whole of wadpatch over the in-memory file system: what it writes, what it refuses, and
// that a refusal or a failure writes nothing.
#include "program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/archive.h"
#include "support/fake_system.h"
#include "support/synthetic_vag.h"
#include "tonecrate/sound.h"
#include "tonecrate/vag.h"
#include "tonecrate/wav.h"

namespace wadpatch {
namespace {

using platform::testing::FakeSystem;
using tonecrate::testing::PackedArchive;
using tonecrate::testing::Text;
using tonecrate::testing::View;

std::string Vag(double hz, double seconds, bool big_endian = true, std::uint32_t rate = 22050) {
  return Text(
      tonecrate::testing::MakeVagFile("T", rate,
                                      tonecrate::testing::MakeAdpcmFrames(tonecrate::testing::Tone(
                                          hz, hz, seconds, static_cast<int>(rate))),
                                      big_endian));
}

std::string WavOf(const std::string& vag) {
  return Text(tonecrate::EncodeWAV(tonecrate::DecodeVAG(View(vag)).value()).value());
}

const std::string kOne = Vag(300, 0.2);
const std::string kTwo = Vag(400, 0.4);
const std::string kThree = Vag(500, 0.1);

PackedArchive Archive() {
  return tonecrate::testing::Pack(1, {{"ONE", kOne}, {"TWO", kTwo}, {"THREE", kThree}});
}

void AddArchive(FakeSystem& system) {
  const PackedArchive archive = Archive();
  system.files.AddFile("a.wad", archive.wad);
  system.files.AddFile("a.dir", archive.dict);
}

std::vector<std::string> Files(const std::string& wad, const std::string& dict) {
  std::vector<std::string> files;
  const tonecrate::Result<std::vector<tonecrate::VAGEntry>> entries =
      tonecrate::ParseVAG(View(wad), View(dict), 1, {});
  EXPECT_TRUE(entries);
  if (entries) {
    for (const tonecrate::VAGEntry& entry : *entries) files.push_back(Text(entry.Data));
  }
  return files;
}

const std::vector<std::string> kInputs = {"--wad=a.wad", "--dict=a.dir", "--game=1"};

int Patch(FakeSystem& system, std::vector<std::string> more) {
  std::vector<std::string> arguments = kInputs;
  arguments.insert(arguments.end(), more.begin(), more.end());
  return RunProgram(arguments, system);
}

// A VAG file and a WAV file in place, the other files byte for byte, the dictionary as it was;
// the bytes copied by the kernel where it can, the same bytes where it cannot.
TEST(PatchTest, PutsSoundsInPlace) {
  for (const bool kernel : {true, false}) {
    SCOPED_TRACE(kernel);
    FakeSystem system;
    system.files.kernel_copies = kernel;
    system.files.map_files = true;
    AddArchive(system);
    const std::string two = Vag(700, 0.3, /*big_endian=*/false);  // converted to VAGp
    system.files.AddFile("two.VAGp", two);
    system.files.AddFile("one.wav", WavOf(Vag(800, 0.1)));
    // A name given with padding of its own finds the entry all the same.
    ASSERT_EQ(Patch(system, {"-o", "b.wad", "TWO =two.VAGp", "#1=one.wav"}), 0)
        << system.terminal.error;
    EXPECT_EQ(system.terminal.error, "");
    EXPECT_EQ(system.terminal.output,
              "TWO =two.VAGp -> #2: 22050 Hz, mono, 0.30 s, in its slot of 6144 bytes\n"
              "#1=one.wav -> #1: 22050 Hz, mono, 0.10 s, in its slot of 4096 bytes\n");
    const PackedArchive archive = Archive();
    const std::vector<std::string> before = Files(archive.wad, archive.dict);
    const std::vector<std::string> after = Files(system.files.Find("b.wad")->content, archive.dict);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].substr(0, 4), "VAGp");
    EXPECT_EQ(after[1].substr(48, two.size() - 48), two.substr(48));
    EXPECT_EQ(after[1].size(), before[1].size());
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(tonecrate::DecodeVAG(View(after[0]))->frame_count,
              tonecrate::DecodeVAG(View(Vag(800, 0.1)))->frame_count);
    EXPECT_EQ(system.files.kernel_copy_calls > 0, kernel);
    EXPECT_EQ(system.files.List(),
              (std::vector<std::string>{"a.dir", "a.wad", "b.wad", "one.wav", "two.VAGp"}));
    EXPECT_EQ(system.files.open_handles(), 0);
  }
}

// A file larger than its slot moves the pieces after it, where the fields say where pieces
// lie: the rewritten dictionary goes where --output-dict says, and is refused without it.
TEST(PatchTest, GrowsASlotAndRewritesTheDictionary) {
  FakeSystem system;
  AddArchive(system);
  const std::string larger = Vag(900, 0.9);
  system.files.AddFile("larger.VAGp", larger);
  EXPECT_EQ(Patch(system, {"-o", "b.wad", "ONE=larger.VAGp"}), 1);
  EXPECT_EQ(system.terminal.error,
            "wadpatch: a.dir: the pieces after a grown slot move, and their fields with them: "
            "--output-dict=FILE names where the rewritten dictionary goes\n");
  EXPECT_FALSE(system.files.Find("b.wad"));
  system.terminal.error.clear();
  ASSERT_EQ(Patch(system, {"-o", "b.wad", "--output-dict=b.dir", "ONE=larger.VAGp"}), 0)
      << system.terminal.error;
  EXPECT_EQ(system.terminal.output,
            "ONE=larger.VAGp -> #1: 22050 Hz, mono, 0.90 s, its slot grown from 4096 to 12288 "
            "bytes\n");
  const PackedArchive expected =
      tonecrate::testing::Pack(1, {{"ONE", larger}, {"TWO", kTwo}, {"THREE", kThree}});
  EXPECT_EQ(system.files.Find("b.dir")->content, expected.dict);
  EXPECT_EQ(system.files.Find("b.wad")->content, expected.wad);
}

// Each refusal is one line naming what it refuses, all of them before anything is done, and
// nothing is written.
TEST(PatchTest, RefusesWhatDoesNotFitAndWritesNothing) {
  FakeSystem system;
  const PackedArchive same =
      tonecrate::testing::Pack(1, {{"SAME", kOne}, {"SAME", kTwo}, {"OTHER", kThree}});
  system.files.AddFile("same.wad", same.wad);
  system.files.AddFile("same.dir", same.dict);
  AddArchive(system);
  system.files.AddFile("fast.VAGp", Vag(400, 0.2, true, 44100));
  system.files.AddFile("fast.wav", WavOf(Vag(400, 0.2, true, 32000)));
  std::string cut = kOne;
  cut[14] = '\x7f';
  system.files.AddFile("cut.VAGp", cut);
  system.files.AddFile("notes.txt", "not a sound");
  system.files.AddFile("fine.VAGp", kThree);
  system.files.AddFile("b.wad", "someone's");
  system.files.AddDirectory("folder");
  const std::vector<std::string> before = system.files.List();
  EXPECT_EQ(Patch(system, {"-o", "new.wad", "NONE=fine.VAGp", "#4=fine.VAGp", "ONE=fast.VAGp",
                           "ONE=fast.wav", "TWO=cut.VAGp", "THREE=notes.txt", "TWO=fine.VAGp",
                           "#2=fine.VAGp", "THREE=missing.VAGp"}),
            1);
  EXPECT_EQ(system.terminal.output, "");
  EXPECT_EQ(system.terminal.error,
            "wadpatch: NONE=fine.VAGp: the archive has no entry named \"NONE\"\n"
            "wadpatch: #4=fine.VAGp: the archive has no entry #4: it holds 3\n"
            "wadpatch: ONE=fast.VAGp: the new sound is 44100 Hz, mono and the sound it replaces "
            "22050 Hz, mono: a replacement must match it (convert it first)\n"
            "wadpatch: ONE=fast.wav: the new sound is 32000 Hz, mono and the sound it replaces "
            "22050 Hz, mono: a replacement must match it (convert it first)\n"
            "wadpatch: TWO=cut.VAGp: the file's data cut short (2544 of 32752 bytes)\n"
            "wadpatch: THREE=notes.txt: not a WAV or VAG file: it starts with neither RIFF nor "
            "VAGp nor pGAV\n"
            "wadpatch: #2=fine.VAGp: #2 is replaced by TWO=fine.VAGp already\n"
            "wadpatch: THREE=missing.VAGp: " +
                std::string(std::strerror(ENOENT)) + "\n");
  system.terminal.error.clear();
  const std::vector<std::string> ambiguous = {"--wad=same.wad", "--dict=same.dir", "-g1", "-o",
                                              "new.wad",        "SAME=fine.VAGp"};
  EXPECT_EQ(RunProgram(ambiguous, system), 1);
  EXPECT_EQ(system.terminal.error,
            "wadpatch: SAME=fine.VAGp: \"SAME\" names entries #1 and #2: say which, with #N\n");
  system.terminal.error.clear();
  // Outputs: one that exists, one that is an input.
  EXPECT_EQ(Patch(system, {"-o", "b.wad", "THREE=fine.VAGp"}), 1);
  EXPECT_EQ(system.terminal.error, "wadpatch: b.wad: b.wad exists already (--force replaces it)\n");
  system.terminal.error.clear();
  EXPECT_EQ(Patch(system, {"-f", "-o", "a.wad", "THREE=fine.VAGp"}), 1);
  EXPECT_EQ(system.terminal.error,
            "wadpatch: a.wad: a.wad is the WAD file being read (--in-place patches it in place)\n");
  system.terminal.error.clear();
  EXPECT_EQ(Patch(system, {"-f", "-o", "fine.VAGp", "THREE=fine.VAGp"}), 1);
  EXPECT_EQ(system.terminal.error,
            "wadpatch: fine.VAGp: fine.VAGp is a file being put into the archive\n");
  system.terminal.error.clear();
  EXPECT_EQ(Patch(system, {"-f", "-o", "folder", "THREE=fine.VAGp"}), 1);
  EXPECT_EQ(system.terminal.error, "wadpatch: folder: folder is a directory\n");
  system.terminal.error.clear();
  for (const char* dict : {"--output-dict=new.wad", "--output-dict=./new.wad"}) {
    EXPECT_EQ(Patch(system, {"-f", "-o", "new.wad", dict, "THREE=fine.VAGp"}), 1);
  }
  EXPECT_EQ(system.terminal.error,
            "wadpatch: new.wad: --output and --output-dict name one file: the archive and its "
            "dictionary need two\n"
            "wadpatch: ./new.wad: --output and --output-dict name one file: the archive and its "
            "dictionary need two\n");
  EXPECT_EQ(system.files.List(), before);
  EXPECT_EQ(system.files.open_handles(), 0);
}

// --in-place replaces the archive, and the dictionary where it changes, each in one step.
TEST(PatchTest, PatchesInPlace) {
  FakeSystem system;
  AddArchive(system);
  const std::string larger = Vag(900, 0.9);
  system.files.AddFile("larger.VAGp", larger);
  ASSERT_EQ(Patch(system, {"--in-place", "-q", "TWO=larger.VAGp"}), 0) << system.terminal.error;
  EXPECT_EQ(system.terminal.output, "");
  const PackedArchive expected =
      tonecrate::testing::Pack(1, {{"ONE", kOne}, {"TWO", larger}, {"THREE", kThree}});
  EXPECT_EQ(system.files.Find("a.wad")->content, expected.wad);
  EXPECT_EQ(system.files.Find("a.dir")->content, expected.dict);
  EXPECT_EQ(system.files.List(), (std::vector<std::string>{"a.dir", "a.wad", "larger.VAGp"}));
}

// --in-place stopped at any step, as a kill or a crash stops it: the archive and the dictionary
// are both as they were, or both patched, or a journal beside them lets the next run finish the
// pair; never one of each unexplained. The renames that replace them run with the ending
// signals held, each of a file synced first.
TEST(PatchTest, AnInPlaceRunStoppedAtAnyStepLeavesAPairTheNextRunMakesWhole) {
  const PackedArchive before = Archive();
  const std::string larger = Vag(900, 0.9);
  const PackedArchive after =
      tonecrate::testing::Pack(1, {{"ONE", kOne}, {"TWO", larger}, {"THREE", kThree}});
  const std::vector<std::string> patch = {"--in-place", "-q", "TWO=larger.VAGp"};
  const auto start = [&](FakeSystem& system) {
    AddArchive(system);
    system.files.AddFile("larger.VAGp", larger);
  };
  std::size_t steps = 0;
  {
    FakeSystem whole;
    start(whole);
    ASSERT_EQ(Patch(whole, patch), 0) << whole.terminal.error;
    steps = whole.files.changes;
    EXPECT_EQ(whole.files.unsynced_renames, 0);
    EXPECT_GT(whole.files.directory_syncs, 0);
    for (const auto& rename : whole.files.renames) {
      EXPECT_TRUE(rename.signals_held) << rename.to;
    }
    EXPECT_EQ(whole.process.signal_hold_depth, 0);
  }
  std::set<std::string> outcomes;
  const std::string finished =
      "wadpatch: a.wad: a run of wadpatch stopped while it replaced a.wad and a.dir: finished, "
      "both are the patched files now\n";
  std::optional<std::map<std::string, platform::testing::FakeFileSystem::Node>> split;
  for (std::size_t stop = 1; stop <= steps; ++stop) {
    SCOPED_TRACE(stop);
    FakeSystem first;
    start(first);
    first.files.stop_after_changes = stop;
    ASSERT_EQ(Patch(first, patch), 0) << first.terminal.error;
    ASSERT_TRUE(first.files.stopped);
    const auto& left = *first.files.stopped;
    const bool old_wad = left.at("a.wad").content == before.wad;
    const bool old_dict = left.at("a.dir").content == before.dict;
    const bool journal = left.contains(".a.wad.wadpatch-journal");
    if (!journal) {
      EXPECT_EQ(old_wad, old_dict);
    }
    if (journal && !old_wad && old_dict) split = left;
    outcomes.insert(std::string(journal ? "journal, " : "") + (old_wad ? "old" : "new") + " " +
                    (old_dict ? "old" : "new"));
    FakeSystem next;
    next.process.id = 4001;
    next.files.Restore(left);
    ASSERT_EQ(Patch(next, patch), 0) << next.terminal.error;
    EXPECT_EQ(next.files.Find("a.wad")->content, after.wad);
    EXPECT_EQ(next.files.Find("a.dir")->content, after.dict);
    EXPECT_EQ(next.files.List(), (std::vector<std::string>{"a.dir", "a.wad", "larger.VAGp"}));
    if (journal && old_dict) {
      EXPECT_EQ(next.terminal.error, finished);
    } else if (!journal) {
      EXPECT_EQ(next.terminal.error, "");
    }
  }
  // Every state a stop can leave was met, the split pair among them.
  EXPECT_EQ(outcomes, (std::set<std::string>{"old old", "journal, old old", "journal, new old",
                                             "journal, new new", "new new"}));
  ASSERT_TRUE(split);
  // A split pair whose dictionary was changed since is not guessed at: it stays as it is.
  FakeSystem changed;
  changed.files.Restore(*split);
  changed.files.AddFile("a.dir", before.dict);
  const std::vector<std::string> listed = changed.files.List();
  EXPECT_EQ(Patch(changed, patch), 1);
  EXPECT_EQ(changed.terminal.error,
            "wadpatch: a.wad: a run of wadpatch stopped while it replaced a.wad and its "
            "dictionary \"a.dir\", and they have changed since: .a.wad.wadpatch-journal tells "
            "what it was doing; remove it to go on without it\n");
  EXPECT_EQ(changed.files.List(), listed);
}

// What growing cannot rewrite is said: records that name no piece keep their fields; fields
// that read as offsets in several ways are read only as --field-unit says.
TEST(PatchTest, GrowingSaysWhatItCannotRewrite) {
  FakeSystem system;
  PackedArchive archive = Archive();
  archive.dict += tonecrate::testing::Dictionary(12, {"EXTRA"});
  system.files.AddFile("a.wad", archive.wad);
  system.files.AddFile("a.dir", archive.dict);
  system.files.AddFile("larger.VAGp", Vag(900, 0.9));
  ASSERT_EQ(Patch(system, {"-q", "-o", "b.wad", "--output-dict=b.dir", "ONE=larger.VAGp"}), 0);
  EXPECT_EQ(system.terminal.error,
            "wadpatch: a.dir: record 4 names no piece of the archive: its field is kept as it "
            "was\n");
  EXPECT_EQ(system.files.Find("b.dir")->content.substr(36), archive.dict.substr(36));

  // Pieces at 0, 1 MiB and 2 MiB, in 4096-byte units: 0, 256 and 512, which read big-endian
  // are offsets in 16-byte units as well.
  const auto silent = [](std::size_t bytes) {
    return Text(tonecrate::testing::MakeVagFile("S", 22050, std::vector<std::uint8_t>(bytes, 0)));
  };
  const std::string piece = silent((1 << 20) - 48);
  const PackedArchive ambiguous =
      tonecrate::testing::Pack(1, {{"ONE", piece}, {"TWO", piece}, {"THREE", piece}}, 4096);
  system.files.AddFile("m.wad", ambiguous.wad);
  system.files.AddFile("m.dir", ambiguous.dict);
  system.files.AddFile("more.VAGp", silent(1 << 20));
  system.terminal.error.clear();
  const std::vector<std::string> grow = {
      "--wad=m.wad", "--dict=m.dir",        "-g1",          "-q", "-f", "-o",
      "n.wad",       "--output-dict=n.dir", "ONE=more.VAGp"};
  EXPECT_EQ(RunProgram(grow, system), 1);
  EXPECT_EQ(system.terminal.error,
            "wadpatch: ONE=more.VAGp: the new file needs 1048624 bytes and its slot holds "
            "1048576: growing it would move the pieces after it, and the dictionary's fields tell "
            "where pieces lie in more than one way (in 16-byte units, big-endian and 4096-byte "
            "units, little-endian), which would rewrite them differently; a file of at most "
            "1048576 bytes fits in place: --field-unit=16be or --field-unit=4096le says which\n");
  std::vector<std::string> chosen = grow;
  chosen.push_back("--field-unit=4096le");
  system.terminal.error.clear();
  ASSERT_EQ(RunProgram(chosen, system), 0) << system.terminal.error;
  EXPECT_EQ(system.files.Find("n.dir")->content,
            tonecrate::testing::Pack(
                1, {{"ONE", silent(1 << 20)}, {"TWO", piece}, {"THREE", piece}}, 4096)
                .dict);
}

// NAME=- reads the file from standard input.
TEST(PatchTest, ReadsAFileFromStandardInput) {
  FakeSystem system;
  AddArchive(system);
  system.files.AddFile(platform::testing::FakeFileSystem::kStandardInput, kThree);
  ASSERT_EQ(Patch(system, {"-o", "b.wad", "ONE=-"}), 0) << system.terminal.error;
  EXPECT_EQ(system.terminal.output,
            "ONE=- -> #1: 22050 Hz, mono, 0.10 s, in its slot of 4096 bytes\n");
}

// A disk that fills up fails the run with its error, and leaves nothing partial behind.
TEST(PatchTest, AFullDiskLeavesNothingBehind) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed);
    FakeSystem system;
    system.files.unnamed_files = unnamed;
    AddArchive(system);
    system.files.AddFile("three.VAGp", kThree);
    system.files.disk_space = 5000;
    const std::vector<std::string> before = system.files.List();
    EXPECT_EQ(Patch(system, {"-o", "b.wad", "THREE=three.VAGp"}), 1);
    EXPECT_EQ(system.terminal.error,
              "wadpatch: b.wad: write b.wad: " + std::string(std::strerror(ENOSPC)) + "\n");
    EXPECT_EQ(system.files.List(), before);
    EXPECT_EQ(system.files.open_handles(), 0);
  }
}

}  // namespace
}  // namespace wadpatch
