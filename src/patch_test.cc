#include "tonecrate/patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/archive.h"
#include "support/synthetic_vag.h"
#include "tonecrate/vag.h"
#include "vag_format.h"

namespace tonecrate {
namespace {

using testing::PackedArchive;
using testing::Text;
using testing::View;

std::string Sound(std::int8_t game, double hz, double seconds, std::uint32_t rate = 22050) {
  return Text(testing::MakeVagFile(
      "S", rate, testing::MakeAdpcmFrames(testing::Tone(hz, hz, seconds, static_cast<int>(rate))),
      game == 1));
}

// The archive the plan describes, put together.
std::string Carry(const PatchPlan& plan, std::string_view wad) {
  std::string out;
  for (const PatchRange& range : plan.ranges) {
    switch (range.kind) {
      case PatchRange::Kind::kCopy:
        out += wad.substr(static_cast<size_t>(range.offset), static_cast<size_t>(range.size));
        break;
      case PatchRange::Kind::kWrite:
        out += Text(range.bytes);
        break;
      case PatchRange::Kind::kZeros:
        out += std::string(static_cast<size_t>(range.size), '\0');
        break;
    }
  }
  EXPECT_EQ(out.size(), plan.size);
  return out;
}

struct Carved {
  std::vector<std::string> names;
  std::vector<std::string> files;
};
Carved Carve(std::string_view wad, std::string_view dict, std::int8_t game) {
  const Result<std::vector<VAGEntry>> entries = ParseVAG(View(wad), View(dict), game, {});
  EXPECT_TRUE(entries);
  Carved carved;
  if (!entries) return carved;
  for (const VAGEntry& entry : *entries) {
    carved.names.push_back(entry.Name);
    carved.files.push_back(Text(entry.Data));
  }
  return carved;
}

std::string Padded(std::string file, std::size_t size) {
  file.resize(size, '\0');
  return file;
}

// Files that fit their slots go there, the rest of the slot zeros, and nothing else changes; one
// that does not fit moves the pieces after it by whole sectors and rewrites their fields. Every
// game, and the carving of the result: the other files byte for byte, the new ones as given.
TEST(PlanPatchTest, PutsFilesInPlaceOrGrowsTheirSlots) {
  for (const std::int8_t game : {std::int8_t{1}, std::int8_t{2}, std::int8_t{3}}) {
    SCOPED_TRACE(int{game});
    const PackedArchive archive = testing::Pack(game, {{"ONE", Sound(game, 300, 0.2)},
                                                       {"TWO", Sound(game, 400, 0.4)},
                                                       {"THREE", Sound(game, 500, 0.1)},
                                                       {"FOUR", Sound(game, 600, 0.3)}});
    const Carved before = Carve(archive.wad, archive.dict, game);
    ASSERT_EQ(before.files.size(), 4u);
    const std::string smaller = Sound(game, 700, 0.05);
    const std::string larger = Sound(game, 800, 0.9);
    const std::string longest = Sound(game, 900, 1.5);
    const Replacement in_place[] = {{1, View(smaller)}};
    const Result<PatchPlan, PatchRefusal> plan =
        PlanPatch(View(archive.wad), View(archive.dict), game, in_place);
    ASSERT_TRUE(plan) << plan.error().error.message();
    EXPECT_FALSE(plan->dictionary);
    EXPECT_EQ(plan->ranges.size(), 4u);  // copy, the new file, zeros, copy
    ASSERT_EQ(plan->placed.size(), 1u);
    EXPECT_EQ(plan->placed[0].slot, before.files[1].size());
    Carved after = Carve(Carry(*plan, archive.wad), archive.dict, game);
    EXPECT_EQ(after.names, before.names);
    EXPECT_EQ(after.files[1], Padded(smaller, before.files[1].size()));
    after.files[1] = before.files[1];
    EXPECT_EQ(after.files, before.files);

    // Two grown, one of them the last, which moves nothing and grows by whole sectors too.
    const Replacement grown[] = {{3, View(longest)}, {0, View(larger)}};
    const Result<PatchPlan, PatchRefusal> moved =
        PlanPatch(View(archive.wad), View(archive.dict), game, grown);
    ASSERT_TRUE(moved) << moved.error().error.message();
    ASSERT_TRUE(moved->dictionary);
    ASSERT_TRUE(moved->offsets);
    EXPECT_EQ(moved->offsets->unit, 2048u);
    const std::string wad = Carry(*moved, archive.wad);
    const PackedArchive expected = testing::Pack(game, {{"ONE", larger},
                                                        {"TWO", Sound(game, 400, 0.4)},
                                                        {"THREE", Sound(game, 500, 0.1)},
                                                        {"FOUR", longest}});
    EXPECT_EQ(Text(*moved->dictionary), expected.dict);
    EXPECT_EQ(wad, expected.wad);
    after = Carve(wad, Text(*moved->dictionary), game);
    EXPECT_EQ(after.names, before.names);
    EXPECT_EQ(after.files[0], Padded(larger, (larger.size() + 2047) / 2048 * 2048));
    EXPECT_EQ(after.files[3], Padded(longest, (longest.size() + 2047) / 2048 * 2048));
    EXPECT_EQ(after.files[1], before.files[1]);
    EXPECT_EQ(after.files[2], before.files[2]);
  }
}

// A stereo archive, every entry replaced, one of them grown: each stereo file stays one piece,
// the archive stays stereo (by the layout word in the first file's header, which its
// replacement keeps), and every file comes back as given.
TEST(PlanPatchTest, ReplacesEveryEntryOfAStereoArchive) {
  const auto stereo = [](double hz, double seconds, bool with_word) {
    const std::vector<std::int16_t> left = testing::Tone(hz, hz, seconds, 22050);
    const std::vector<std::int16_t> right = testing::Tone(hz * 1.5, hz * 1.5, seconds, 22050);
    std::vector<std::uint8_t> left_file =
        testing::MakeVagFile("L", 22050, testing::MakeAdpcmFrames(left));
    if (with_word) std::copy_n("Stereo", 6, left_file.begin() + 40);
    return Text(testing::MakeStereoVagFile(
        left_file, testing::MakeVagFile("R", 22050, testing::MakeAdpcmFrames(right))));
  };
  const PackedArchive archive =
      testing::Pack(1, {{"ONE", stereo(300, 0.3, true)}, {"TWO", stereo(400, 0.2, false)}});
  const Carved before = Carve(archive.wad, archive.dict, 1);
  ASSERT_EQ(before.files.size(), 2u);
  const std::string first = stereo(500, 0.7, true);
  const std::string second = stereo(600, 0.25, false);
  // Given out of the archive's order: each written range still names the replacement it holds.
  const Replacement every[] = {{1, View(second)}, {0, View(first)}};
  const Result<PatchPlan, PatchRefusal> plan =
      PlanPatch(View(archive.wad), View(archive.dict), 1, every);
  ASSERT_TRUE(plan) << plan.error().error.message();
  ASSERT_EQ(plan->placed.size(), 2u);
  std::vector<std::size_t> written;
  for (const PatchRange& range : plan->ranges) {
    if (range.kind == PatchRange::Kind::kWrite) written.push_back(range.replacement);
  }
  EXPECT_EQ(written, (std::vector<std::size_t>{1, 0}));
  ASSERT_TRUE(plan->dictionary);
  const std::string wad = Carry(*plan, archive.wad);
  const Carved after = Carve(wad, Text(*plan->dictionary), 1);
  EXPECT_EQ(after.names, before.names);
  ASSERT_EQ(after.files.size(), 2u);
  EXPECT_EQ(after.files[0], Padded(first, (first.size() + 2047) / 2048 * 2048));
  EXPECT_EQ(after.files[1].substr(0, second.size()), second);
}

// Fields in bytes, or big-endian, are understood as well as sectors; fields that hold anything
// else leave growing refused, with what fits in place.
TEST(PlanPatchTest, GrowsOnlyWhereTheFieldsTellWherePiecesLie) {
  const std::string one = Sound(1, 300, 0.2);
  const std::string two = Sound(1, 400, 0.2);
  const std::string larger = Sound(1, 800, 0.9);
  const Replacement grown[] = {{0, View(larger)}};
  for (const auto& [unit, big_endian] :
       {std::pair{1u, false}, std::pair{2048u, true}, std::pair{16u, false}}) {
    SCOPED_TRACE(unit);
    const PackedArchive archive = testing::Pack(1, {{"ONE", one}, {"TWO", two}}, unit, big_endian);
    const Result<PatchPlan, PatchRefusal> plan =
        PlanPatch(View(archive.wad), View(archive.dict), 1, grown);
    ASSERT_TRUE(plan) << plan.error().error.message();
    EXPECT_EQ(plan->offsets->unit, unit);
    EXPECT_EQ(plan->offsets->order, big_endian ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian);
    EXPECT_EQ(Text(*plan->dictionary),
              testing::Pack(1, {{"ONE", larger}, {"TWO", two}}, unit, big_endian).dict);
  }
  PackedArchive archive = testing::Pack(1, {{"ONE", one}, {"TWO", two}});
  archive.dict[12] = '\x07';  // TWO's field: no unit puts it at sector 7
  const Result<PatchPlan, PatchRefusal> refused =
      PlanPatch(View(archive.wad), View(archive.dict), 1, grown);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().entry, 0u);
  const std::string slot = std::to_string((one.size() + 2047) / 2048 * 2048);
  EXPECT_EQ(refused.error().error.message(),
            "the new file needs " + std::to_string(larger.size()) + " bytes and its slot holds " +
                slot +
                ": growing it would move the pieces after it, and the dictionary's fields do not "
                "tell where pieces lie (no unit explains every record); a file of at most " +
                slot + " bytes fits in place");
  // The same file fits once nothing comes after it.
  const Replacement last[] = {{1, View(larger)}};
  EXPECT_TRUE(PlanPatch(View(archive.wad), View(archive.dict), 1, last));
}

// Fields that read as offsets in more than one way are not guessed at: growing is refused,
// naming the readings, and goes ahead in the one given, as that reading rewrites them. A grown
// last piece, which moves nothing, is rounded to the unit of the one reading.
TEST(PlanPatchTest, ReadsFieldsOfSeveralReadingsOnlyAsTheCallerSays) {
  // At 0, 1 MiB and 2 MiB, in 4096-byte units: 0, 256 and 512, which read big-endian are 1 MiB
  // and 2 MiB in 16-byte units as well.
  const std::string piece = testing::FakeVag("VAGp", 1 << 20);
  const std::string larger = testing::FakeVag("VAGp", (1 << 20) + 100);
  const PackedArchive archive =
      testing::Pack(1, {{"ONE", piece}, {"TWO", piece}, {"THREE", piece}}, 4096);
  const Replacement grown[] = {{0, View(larger)}};
  const Result<PatchPlan, PatchRefusal> refused =
      PlanPatch(View(archive.wad), View(archive.dict), 1, grown);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().error.message(),
            "the new file needs 1048676 bytes and its slot holds 1048576: growing it would move "
            "the pieces after it, and the dictionary's fields tell where pieces lie in more than "
            "one way (in 16-byte units, big-endian and 4096-byte units, little-endian), which "
            "would rewrite them differently; a file of at most 1048576 bytes fits in place");
  EXPECT_EQ(
      refused.error().readings,
      (std::vector<OffsetFields>{{16, ByteOrder::kBigEndian}, {4096, ByteOrder::kLittleEndian}}));
  for (const auto& [unit, big_endian] : {std::pair{4096u, false}, std::pair{16u, true}}) {
    SCOPED_TRACE(unit);
    const OffsetFields fields{unit, big_endian ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian};
    const Result<PatchPlan, PatchRefusal> plan =
        PlanPatch(View(archive.wad), View(archive.dict), 1, grown, 1, fields);
    ASSERT_TRUE(plan) << plan.error().error.message();
    std::string expected = archive.dict;
    for (std::size_t k = 1; k < 3; ++k) {
      WriteWord(static_cast<std::uint32_t>((k << 20) + (unit == 16 ? 112 : 4096)) / unit,
                reinterpret_cast<std::uint8_t*>(expected.data()) + k * 12, fields.order);
    }
    EXPECT_EQ(Text(*plan->dictionary), expected);
  }
  const OffsetFields sectors{2048, ByteOrder::kLittleEndian};
  EXPECT_EQ(PlanPatch(View(archive.wad), View(archive.dict), 1, grown, 1, sectors)
                .error()
                .error.message(),
            "the new file needs 1048676 bytes and its slot holds 1048576: growing it would move "
            "the pieces after it, and the dictionary's fields are not offsets in 2048-byte units, "
            "little-endian (they are in 16-byte units, big-endian and 4096-byte units, "
            "little-endian); a file of at most 1048576 bytes fits in place");
  // The games' own sectors, and one reading alone, round the last piece.
  for (const std::uint32_t unit : {2048u, 512u}) {
    const PackedArchive two = testing::Pack(1, {{"ONE", piece}, {"TWO", piece}}, unit);
    const Replacement last[] = {{1, View(larger)}};
    const Result<PatchPlan, PatchRefusal> plan = PlanPatch(View(two.wad), View(two.dict), 1, last);
    ASSERT_TRUE(plan) << plan.error().error.message();
    EXPECT_EQ(plan->size, (1u << 20) + (larger.size() + unit - 1) / unit * unit);
  }
}

// What the scan of the patched archive would take for a header or for its layout is refused,
// with the byte where it stands.
TEST(PlanPatchTest, RefusesWhatTheScanWouldReadOtherwise) {
  const std::string one = Sound(1, 300, 0.2);
  const std::string two = Sound(1, 400, 0.2);
  const PackedArchive mono = testing::Pack(1, {{"ONE", one}, {"TWO", two}});
  std::string stereo_first = one;
  stereo_first.replace(40, 6, "Stereo");  // in the name: the archive is stereo by it
  std::string big_one = testing::FakeVag("VAGp", 20000, '.');
  big_one.replace(40, 6, "Stereo");
  const PackedArchive stereo = testing::Pack(1, {{"ONE", big_one}, {"TWO", two}});
  const auto with = [](std::string file, std::size_t at, std::string_view word) {
    file.replace(at, word.size(), word);
    return file;
  };
  const struct {
    const char* label;
    const PackedArchive& archive;
    std::size_t entry;
    std::string file;
    std::string message;  // empty: accepted
  } rows[] = {
      {"a magic in a mono archive", mono, 0, with(one, 1000, "VAGp"),
       "the new file holds VAGp at byte 1000, where a scan of the archive would take it for a "
       "header"},
      {"the other game's magic", mono, 0, with(one, 1000, "pGAV"), ""},
      {"a magic within a stereo archive's interleave block", stereo, 0, with(big_one, 8195, "VAGp"),
       ""},
      {"a magic beyond it", stereo, 0, with(big_one, 8196, "VAGp"),
       "the new file holds VAGp at byte 8196, where a scan of the archive would take it for a "
       "header"},
      {"a layout word in a mono archive", mono, 1, with(two, 100, "Stereo"),
       "the new file holds Stereo at byte 100, which would make the mono archive read as stereo"},
      {"the word that made the archive stereo, left out", stereo, 0,
       testing::FakeVag("VAGp", 20000, '.'),
       "the archive is stereo by the word Stereo at byte 40 of the file replaced, which the new "
       "file does not keep"},
      {"a layout word after the first", stereo, 1, with(two, 200, "Mono"), ""},
      {"no magic", mono, 0, "xAGp" + one.substr(4),
       "the new file does not start with VAGp, the header magic of the archive's game"},
      {"a file shorter than a header", mono, 0, "VAGp",
       "the new file does not start with VAGp, the header magic of the archive's game"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const Replacement replacement[] = {{row.entry, View(row.file)}};
    const Result<PatchPlan, PatchRefusal> plan =
        PlanPatch(View(row.archive.wad), View(row.archive.dict), 1, replacement);
    if (row.message.empty()) {
      EXPECT_TRUE(plan) << plan.error().error.message();
      continue;
    }
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().entry, row.entry);
    EXPECT_EQ(plan.error().error.message(), row.message);
  }
  const Replacement twice[] = {{1, View(two)}, {1, View(two)}};
  EXPECT_EQ(PlanPatch(View(mono.wad), View(mono.dict), 1, twice).error().error.message(),
            "#2 is replaced twice");
  const Replacement beyond[] = {{2, View(two)}};
  EXPECT_EQ(PlanPatch(View(mono.wad), View(mono.dict), 1, beyond).error().error.message(),
            "#3 is no entry: the archive holds 2");
  EXPECT_EQ(PlanPatch(View(mono.wad), View(""), 1, beyond).error().error.message(),
            "failed to parse VAG file: file count exceeds number of entries in VAG dict");
}

}  // namespace
}  // namespace tonecrate
