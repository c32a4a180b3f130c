/*
 * Checks how a WAD is cut into named pieces, against tables of expected results and against
 * CarveSequentially, a plain search that serves as the reference. The tables pin the whole-buffer
 * scan. Their inputs, joined by generated ones in ScanInputs, then run through that scan under
 * several splits into threads and ranges and must match the reference. The whole-buffer result is
 * in turn the yardstick for a scan fed in chunks. Carve and CarveInChunks gather entries, error
 * text and progress lines for comparison. Entries view the WAD's own bytes, so the WAD string must
 * outlive them.
 */
#include "tonecrate/vag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/archive.h"
#include "vag_internal.h"

namespace tonecrate {
namespace {

using testing::ChunkedScan;
using testing::Dictionary;
using testing::FakeVag;
using testing::ScanInChunks;
using testing::View;

// An expected entry: its name, padding bytes included, and the half-open range [begin, end) of the
// WAD that its data must view.
struct Piece {
  std::string name;
  std::size_t begin;
  std::size_t end;
};

// The outcome of one carving. At most one of `entries` and `error` is filled, while `progress`
// keeps the lines told before a failure. The entries point into the WAD string that was carved, so
// a temporary string must not be passed if they are read later.
struct Carved {
  std::vector<VAGEntry> entries;
  std::optional<std::string> error;
  std::vector<std::string> progress;
};

// Carves on `threads` threads, however small the WAD; each range keeps at most `max_magics`.
Carved Carve(const std::string& wad, const std::optional<std::string>& dict, std::int8_t game,
             unsigned threads = 1, std::size_t max_magics = ScanPlan{}.max_magics_per_range,
             unsigned ranges = 0) {
  Carved carved;
  // Stays without a value where there is no dictionary, which is not the same as an empty one:
  // without a dictionary the pieces of game 1 get running numbers, with an empty one the first
  // piece already fails for want of a name.
  std::optional<ByteView> dict_view;
  if (dict) dict_view = View(*dict);
  Result<std::vector<VAGEntry>> result = ParseVAGWithPlan(
      View(wad), dict_view, game,
      [&](std::string_view line) { carved.progress.emplace_back(line); },
      ScanPlan{threads, 0, max_magics, ranges});
  if (result) {
    carved.entries = std::move(result).value();
  } else {
    carved.error = result.error().message();
  }
  return carved;
}

const std::string kStereoWord = "Stereo";
const std::string kMonoWord = "Mono";

// One row of the table. Where `error` is set, `pieces` lists just those named before the failure:
// they are checked through their progress lines, since no entries come back.
struct ScanCase {
  const char* label;
  std::string wad;
  std::optional<std::string> dict;
  std::int8_t game;
  std::string audio_type;
  std::vector<Piece> pieces;  // in WAD order
  std::optional<std::string> error;
};

// A record is four bytes that are passed over and then the name, so 12-byte records hold names of
// 8 bytes and 16-byte records names of 12. The names here fill their field exactly and need no
// padding in the expected results; a shorter one, such as "LEADING", comes back with its NUL.
const std::string kNamesGame1 = Dictionary(12, {"AMBIENT1", "AMBIENT2", "AMBIENT3"});
const std::string kNamesGame2 = Dictionary(16, {"first-name-2", "second-name2", "third-name-2"});

std::vector<ScanCase> ScanCases() {
  // Headers at 0, 100 and 300 in 400 bytes. Unequal sizes make a piece with a wrong start or end
  // show up.
  const std::string three_game1 =
      FakeVag("VAGp", 100) + FakeVag("VAGp", 200) + FakeVag("VAGp", 100);
  const std::string dictionary_error = "file count exceeds number of entries in VAG dict";
  // Two rows worth tracing: in the game 2 row the "VAGp" at 50 is plain data, so the first piece
  // runs on to the "pGAV" at 100 and the second from 100 to 150. In the row with ten leading
  // bytes, those bytes use up the first name, so the header at 10 gets the second record and four
  // names are needed for three headers.
  return {
      {"one file at offset 0 is the whole WAD",
       FakeVag("VAGp", 64),
       kNamesGame1,
       1,
       "mono",
       {{"AMBIENT1", 0, 64}},
       {}},
      {"three headers cut three files, the last to the end",
       three_game1,
       kNamesGame1,
       1,
       "mono",
       {{"AMBIENT1", 0, 100}, {"AMBIENT2", 100, 300}, {"AMBIENT3", 300, 400}},
       {}},
      {"fewer names than files fails at the first unnamed piece",
       three_game1,
       Dictionary(12, {"AMBIENT1", "AMBIENT2"}),
       1,
       "mono",
       {{"AMBIENT1", 0, 100}, {"AMBIENT2", 100, 300}},
       dictionary_error},
      {"bytes ahead of the first magic form entry one",
       std::string(10, '.') + three_game1,
       Dictionary(12, {"LEADING", "A", "B", "C"}),
       1,
       "mono",
       {{std::string("LEADING\0", 8), 0, 10},
        {std::string("A\0\0\0\0\0\0\0", 8), 10, 110},
        {std::string("B\0\0\0\0\0\0\0", 8), 110, 310},
        {std::string("C\0\0\0\0\0\0\0", 8), 310, 410}},
       {}},
      {"no magic: nothing, not even with an empty dictionary",
       std::string(500, '.'),
       std::string(),
       1,
       "mono",
       {},
       {}},
      {"empty WAD", std::string(), kNamesGame1, 1, "mono", {}, {}},
      {"a magic cut short by the end of the WAD is no header",
       FakeVag("VAGp", 8) + "VAG",
       kNamesGame1,
       1,
       "mono",
       {{"AMBIENT1", 0, 11}},
       {}},
      {"game 3 numbers its files and never needs a name",
       FakeVag("pGAV", 100) + FakeVag("pGAV", 200) + FakeVag("pGAV", 100),
       std::string(),
       3,
       "mono",
       {{"1", 0, 100}, {"2", 100, 300}, {"3", 300, 400}},
       {}},
      {"an absent dictionary numbers the files of game 1",
       three_game1,
       std::nullopt,
       1,
       "mono",
       {{"1", 0, 100}, {"2", 100, 300}, {"3", 300, 400}},
       {}},
      {"a present empty dictionary has no names for game 1",
       three_game1,
       std::string(),
       1,
       "mono",
       {},
       dictionary_error},
      {"game 2 looks for pGAV and reads 16-byte records",
       FakeVag("pGAV", 50) + FakeVag("VAGp", 50) + FakeVag("pGAV", 50),
       kNamesGame2,
       2,
       "mono",
       {{"first-name-2", 0, 100}, {"second-name2", 100, 150}},
       {}},
      {"game 1 looks for VAGp only",
       FakeVag("VAGp", 50) + FakeVag("pGAV", 50),
       kNamesGame1,
       1,
       "mono",
       {{"AMBIENT1", 0, 100}},
       {}},
      {"game 0 reads names like game 2",
       FakeVag("pGAV", 20) + FakeVag("pGAV", 20),
       kNamesGame2,
       0,
       "mono",
       {{"first-name-2", 0, 20}, {"second-name2", 20, 40}},
       {}},
      {"game -128 reads names like game 2",
       FakeVag("pGAV", 20),
       kNamesGame2,
       -128,
       "mono",
       {{"first-name-2", 0, 20}},
       {}},
      {"game 4 numbers like game 3",
       FakeVag("pGAV", 20) + FakeVag("pGAV", 20),
       kNamesGame2,
       4,
       "mono",
       {{"1", 0, 20}, {"2", 20, 40}},
       {}},
      {"game 127 numbers like game 3",
       FakeVag("pGAV", 20),
       kNamesGame2,
       127,
       "mono",
       {{"1", 0, 20}},
       {}},
      {"a trailing partial record is ignored",
       three_game1,
       Dictionary(12, {"AMBIENT1", "AMBIENT2"}) + "junk",
       1,
       "mono",
       {{"AMBIENT1", 0, 100}, {"AMBIENT2", 100, 300}},
       dictionary_error},
      {"a dictionary shorter than one record has no names",
       FakeVag("VAGp", 20),
       std::string(11, 'x'),
       1,
       "mono",
       {},
       dictionary_error},
      {"names keep every byte of their record",
       FakeVag("VAGp", 10) + FakeVag("VAGp", 10),
       std::string("\x01\x02\x03\x04"
                   "a\0b \xff\n\t.",
                   12) +
           std::string("\0\0\0\0"
                       "........",
                       12),
       1,
       "mono",
       {{std::string("a\0b \xff\n\t.", 8), 0, 10}, {"........", 10, 20}},
       {}},
  };
}

TEST(ScanTest, CarvesEveryCase) {
  for (const ScanCase& row : ScanCases()) {
    SCOPED_TRACE(row.label);
    const Carved carved = Carve(row.wad, row.dict, row.game);
    std::vector<std::string> expected_progress;
    // A line is expected for each listed piece even in the failing rows, because progress is told
    // while naming goes on and is not taken back.
    for (const Piece& piece : row.pieces) {
      expected_progress.push_back(row.audio_type + " file named " + piece.name + " found\n");
    }
    EXPECT_EQ(carved.progress, expected_progress);
    EXPECT_EQ(carved.error, row.error);
    if (row.error) {
      EXPECT_TRUE(carved.entries.empty());
      continue;
    }
    // Stops the test here on a mismatch, since the loop below indexes both lists with the same
    // `i`.
    ASSERT_EQ(carved.entries.size(), row.pieces.size());
    for (std::size_t i = 0; i < row.pieces.size(); ++i) {
      const Piece& piece = row.pieces[i];
      EXPECT_EQ(carved.entries[i].Name, piece.name) << "entry " << i;
      // The data is a view of the caller's buffer, never a copy.
      EXPECT_EQ(static_cast<const void*>(carved.entries[i].Data.data()),
                static_cast<const void*>(row.wad.data() + piece.begin))
          << "entry " << i;
      EXPECT_EQ(carved.entries[i].Data.size(), piece.end - piece.begin) << "entry " << i;
    }
  }
}

// The channel layout decides whether magics within 8196 bytes of a header start new files.
struct LayoutCase {
  const char* label;
  std::string wad;
  std::string audio_type;
  std::vector<std::size_t> starts;  // of the entries; the last runs to the end
};

// `words` written over the bytes from offset 10 of `wad`, inside its first file.
std::string WithWords(std::string wad, const std::string& words) {
  // Overwrites in place, so the WAD's length and the header offsets stay as they were. This holds
  // only while the first file reaches past the words: the longest used here is 110 bytes, ending
  // at offset 120.
  return wad.replace(10, words.size(), words);
}

std::vector<LayoutCase> LayoutCases() {
  // Both layout words in one file, in either order. The earlier one decides, so these two strings
  // must give opposite layouts on the same headers.
  const std::string mono_first = kMonoWord + std::string(100, '.') + kStereoWord;
  const std::string stereo_first = kStereoWord + std::string(100, '.') + kMonoWord;
  // Headers at 0, 4000, 8195 and 12000: a stereo search resumes 8196 bytes past a header.
  const std::string wad =
      FakeVag("VAGp", 4000) + FakeVag("VAGp", 4195) + FakeVag("VAGp", 3805) + FakeVag("VAGp", 10);
  const std::vector<std::size_t> every_header = {0, 4000, 8195, 12000};
  // After the header at 0 the stereo search resumes at 4 + 8192 = 8196. The header at 4000 is
  // passed over, the one at 8195 is missed by a single byte, and 12000 is the next one found.
  const std::vector<std::size_t> skipping = {0, 12000};
  // With five bytes in front, the headers move to 5, 4005, 8200 and 12005. The first is found
  // because nothing is skipped before it; the search then resumes at 8201, one byte past the
  // third, and finds 12005. The five bytes themselves are the entry that starts at 0.
  return {
      {"Stereo alone is stereo", WithWords(wad, kStereoWord), "stereo", skipping},
      {"Stereo before Mono is stereo", WithWords(wad, stereo_first), "stereo", skipping},
      {"Mono before Stereo is mono", WithWords(wad, mono_first), "mono", every_header},
      {"neither word is mono", wad, "mono", every_header},
      {"the words count wherever they stand", wad + kStereoWord, "stereo", skipping},
      {"lower-case words do not count", WithWords(wad, "stereo"), "mono", every_header},
      {"a header exactly 8196 bytes on is found",
       WithWords(FakeVag("VAGp", 8196) + FakeVag("VAGp", 10), kStereoWord),
       "stereo",
       {0, 8196}},
      {"the first search never skips",
       std::string(5, '.') + WithWords(wad, kStereoWord),
       "stereo",
       {0, 5, 12005}},
      {"a skip past the end finds nothing and keeps the last file",
       kStereoWord + FakeVag("VAGp", 100) + FakeVag("VAGp", 100),
       "stereo",
       {0, 6}},
      {"a skip that lands exactly on the end finds nothing",
       WithWords(FakeVag("VAGp", 8196), kStereoWord),
       "stereo",
       {0}},
  };
}

TEST(ScanTest, ChannelLayoutDecidesTheInterleaveSkip) {
  for (const LayoutCase& row : LayoutCases()) {
    SCOPED_TRACE(row.label);
    const Carved carved = Carve(row.wad, std::nullopt, 1);
    ASSERT_FALSE(carved.error);
    std::vector<std::size_t> starts;
    std::size_t covered = 0;
    for (const VAGEntry& entry : carved.entries) {
      // The entry's data points into the WAD, so the distance from the WAD's first byte is the
      // offset at which the piece was cut.
      starts.push_back(static_cast<std::size_t>(entry.Data.data() - View(row.wad).data()));
      covered += entry.Data.size();
    }
    EXPECT_EQ(starts, row.starts);
    // The starts alone would not notice a wrong length; the sizes must also add up to the whole
    // WAD, the last piece reaching its end.
    EXPECT_EQ(covered, row.wad.size());
    ASSERT_FALSE(carved.progress.empty());
    EXPECT_EQ(carved.progress.front(), row.audio_type + " file named 1 found\n");
  }
}

// Three pieces but one name: the second piece fails, after the first one's line has gone out. The
// piece already named is not returned along with the error.
TEST(ScanTest, DictionaryErrorKeepsTheLinesAlreadyPrinted) {
  const std::string wad = FakeVag("VAGp", 10) + FakeVag("VAGp", 10) + FakeVag("VAGp", 10);
  const Carved carved = Carve(wad, Dictionary(12, {"AMBIENT1"}), 1);
  EXPECT_EQ(carved.error, "file count exceeds number of entries in VAG dict");
  EXPECT_EQ(carved.progress, std::vector<std::string>{"mono file named AMBIENT1 found\n"});
  EXPECT_TRUE(carved.entries.empty());
}

// WADs that put magics and layout words on and around the boundaries of the ranges that the
// threads scan.
std::vector<std::string> RangeBoundaryWads() {
  std::vector<std::string> wads;
  // Pieces drawn at random from what the scan looks for, and bytes that resemble it.
  std::uint64_t state = 7;
  const auto next = [&] {
    // A xorshift step. The fixed seed gives the same WADs on each run, so a failure can be
    // repeated. The seed must not be zero, as zero would yield zero for ever.
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  // "VAG" followed by "p" makes a whole magic across two parts, while "Ster" and a lone "p" begin
  // or end a needle without being one.
  const std::string_view parts[] = {"VAGp", "pGAV", "Stereo", "Mono", "VAG", "Ster", "..", "p"};
  for (int wad = 0; wad < 24; ++wad) {
    std::string text;
    // About a third of the WADs are under 40 bytes, so that a split into many ranges leaves very
    // small ones. The size is a lower bound: the last part added may run past it.
    const std::size_t size = next() % 3 == 0 ? next() % 40 : next() % 30000;
    while (text.size() < size) {
      const std::uint64_t pick = next() % 64;
      // Picks 0 to 7 add one of the eight parts, the other 56 a run of dots of uneven length: pick
      // 8 gives 8 * 37 % 400 = 296 dots, pick 11 gives 7.
      text += pick < 8 ? std::string(parts[pick]) : std::string(pick * 37 % 400, '.');
    }
    wads.push_back(text);
  }
  std::string dense;
  // 12000 bytes of four-byte words with no filler: "Mono" at every 700th place, the first
  // included, and "VAGp" elsewhere. The first magic is therefore at byte 4, and later pieces are
  // mostly four bytes long.
  for (int i = 0; i < 3000; ++i) dense += i % 700 == 0 ? "Mono" : "VAGp";
  wads.push_back(dense);
  // The same bytes read as stereo, since "Stereo" now comes before the first "Mono". The first
  // magic is at 10, the search resumes at 10 + 8196 = 8206, and a magic lies exactly there; the
  // thousands of others fall inside blocks.
  wads.push_back("Stereo" + dense);
  // The first layout word after more magics than a range keeps.
  std::string magics;
  for (int i = 0; i < 1000; ++i) magics += "VAGp";
  wads.push_back(magics + "Stereo" + dense);
  return wads;
}

// The scan as plainly as it can be written: one substring search after another from the start
// of the WAD, the channel layout from the first layout words of the whole WAD.
Carved CarveSequentially(const std::string& wad, const std::optional<std::string>& dict,
                         std::int8_t game) {
  // The magic, record size and skip are written out here instead of being taken from the library,
  // so that a mistake in the library's own values shows as a difference and is not repeated in the
  // expected result.
  const std::string separator = game == 1 ? "VAGp" : "pGAV";
  const std::size_t stride = game == 1 ? 12 : 16;
  std::vector<std::string> names;
  // Takes whole records only. Two 12-byte records and four stray bytes make 28 bytes: records
  // start at 0 and 12, and one at 24 would need 36.
  for (std::size_t i = 0; dict && i + stride <= dict->size(); i += stride) {
    names.push_back(dict->substr(i + 4, stride - 4));
  }
  // The test is `<= 2`, not a list of games, so 0 and negative numbers take names as well; from 3
  // up the pieces are numbered even if a dictionary is given.
  const bool use_names = game <= 2 && dict.has_value();
  const std::size_t stereo = wad.find(kStereoWord);
  const std::size_t mono = wad.find(kMonoWord);
  const bool is_stereo =
      stereo != std::string::npos && (mono == std::string::npos || stereo < mono);
  const std::string audio_type = is_stereo ? "stereo" : "mono";
  Carved carved;
  // Adds one piece, or sets the error and returns false. The check for a name comes before the
  // progress line, so the piece that fails leaves no line behind.
  const auto emit = [&](std::size_t begin, std::size_t end) {
    std::string name = std::to_string(carved.entries.size() + 1);
    if (use_names) {
      if (carved.entries.size() >= names.size()) {
        carved.error = "file count exceeds number of entries in VAG dict";
        return false;
      }
      name = names[carved.entries.size()];
    }
    carved.progress.push_back(audio_type + " file named " + name + " found\n");
    carved.entries.push_back({name, View(wad).subspan(begin, end - begin)});
    return true;
  };
  std::size_t previousFileStart = 0;
  std::size_t fileStart = wad.find(separator);
  if (fileStart == std::string::npos) return carved;
  while (true) {
    // The two are equal only for a header at byte 0, which has no bytes ahead of it and must not
    // yield an empty piece. With a first header at 10 they differ, and 0 to 10 becomes a piece of
    // its own.
    if (fileStart != previousFileStart && !emit(previousFileStart, fileStart)) {
      // Drops the entries but leaves the progress lines, as the library does on a dictionary
      // error.
      carved.entries.clear();
      return carved;
    }
    // The WAD's size marks that no header is left. It cannot be mistaken for a real one, because a
    // magic needs four bytes before the end. The check follows the emit, so the last piece is out
    // by then.
    if (fileStart == wad.size()) return carved;
    previousFileStart = fileStart;
    const std::size_t from = previousFileStart + 4 + (is_stereo ? 0x2000 : 0);
    fileStart = from < wad.size() ? wad.find(separator, from) : std::string::npos;
    // The last header's file runs to the end of the WAD.
    if (fileStart == std::string::npos) fileStart = wad.size();
  }
}

// Magics back to back, a layout word, then more magics: the shape in which a range holds more
// magics ahead of its first layout word than it keeps.
std::string DenseWad(const std::string& magic, std::size_t pieces_before, const std::string& word,
                     std::size_t pieces_after) {
  std::string wad;
  for (std::size_t i = 0; i < pieces_before; ++i) wad += FakeVag(magic, 16);
  // The word is passed as part of the magic and so directly follows it. For "Mono" this piece is 4
  // + 4 + 8 = 16 bytes like its neighbours; for "Stereo" it is 18, which shifts the later headers
  // by two.
  wad += FakeVag(magic + word, 4 + word.size() + 8);
  for (std::size_t i = 0; i < pieces_after; ++i) wad += FakeVag(magic, 16);
  return wad;
}

// WADs and dictionaries that put the scan's rules to work: the cases above, and magics and
// layout words on and around the places where a scan is cut into parts.
std::vector<std::pair<std::string, std::optional<std::string>>> ScanInputs() {
  std::vector<std::pair<std::string, std::optional<std::string>>> inputs;
  for (const ScanCase& row : ScanCases()) inputs.emplace_back(row.wad, row.dict);
  for (const LayoutCase& row : LayoutCases()) inputs.emplace_back(row.wad, std::nullopt);
  std::vector<std::string> wads = RangeBoundaryWads();
  for (const char* word : {"Mono", "Stereo"}) {
    wads.push_back(DenseWad("VAGp", 40, word, 30));
    wads.push_back(DenseWad("pGAV", 40, word, 30));
    // The three leading bytes put the headers off four-byte alignment, and the 2000 later pieces
    // span 32000 bytes, several interleave blocks, so a stereo scan has to skip more than once.
    wads.push_back(std::string(3, '.') + DenseWad("VAGp", 7, word, 2000));
  }
  // A piece too long to hold, then short ones, at every alignment to the chunks.
  wads.push_back(FakeVag("VAGp", 100) + FakeVag("VAGp", 16) + FakeVag("VAGp", 16));
  for (const std::string& wad : wads) {
    // Without a dictionary the pieces are numbered, so naming cannot fail and all the cuts are
    // compared to the end of the WAD.
    inputs.emplace_back(wad, std::nullopt);
    // Names for some pieces only: the dictionary error strikes part-way.
    inputs.emplace_back(wad, Dictionary(12, {"A", "B", "C", "D", "E", "F", "G"}));
  }
  return inputs;
}

TEST(ScanTest, EveryRangePlanCarvesAsTheSequentialScan) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> inputs = ScanInputs();
  for (const auto& [wad, dict] : inputs) {
    // One game for each of the two magics. The 12-byte records are read as 16-byte ones for game
    // 2: the 84 bytes of seven names then hold five whole records, and the error strikes at
    // another piece.
    for (const std::int8_t game : {std::int8_t{1}, std::int8_t{2}}) {
      const Carved expected = CarveSequentially(wad, dict, game);
      // The threads share the ranges out; starting one per range would cost thousands of
      // thread starts and tell nothing more.
      const std::pair<unsigned, unsigned> plans[] = {{1, 1}, {1, 2}, {2, 3}, {1, 8}, {3, 64}};
      for (const auto& [threads, ranges] : plans) {
        // Ranges that keep few magics search the rest of themselves when it is needed.
        for (const std::size_t max_magics :
             {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
          SCOPED_TRACE("a WAD of " + std::to_string(wad.size()) + " bytes, game " +
                       std::to_string(game) + ", " + std::to_string(ranges) + " ranges on " +
                       std::to_string(threads) + " threads, " + std::to_string(max_magics) +
                       " magics kept per range");
          const Carved carved = Carve(wad, dict, game, threads, max_magics, ranges);
          EXPECT_EQ(carved.progress, expected.progress);
          EXPECT_EQ(carved.error, expected.error);
          ASSERT_EQ(carved.entries.size(), expected.entries.size());
          for (std::size_t i = 0; i < expected.entries.size(); ++i) {
            EXPECT_EQ(carved.entries[i].Name, expected.entries[i].Name);
            // Compares addresses, not contents: many pieces hold the same bytes, and a piece cut
            // in the wrong place could still look equal.
            EXPECT_EQ(carved.entries[i].Data.data(), expected.entries[i].Data.data());
            EXPECT_EQ(carved.entries[i].Data.size(), expected.entries[i].Data.size());
          }
        }
      }
    }
  }
}

// More magics ahead of the first layout word than a range keeps, at the library's own
// settings: every header is still found, on one thread as on several.
TEST(ScanTest, FindsEveryHeaderPastTheMostMagicsARangeKeeps) {
  const std::size_t kept = ScanPlan{}.max_magics_per_range;
  const std::string wad = DenseWad("pGAV", kept + 6, "Mono", 100);
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    const Result<std::vector<VAGEntry>> entries =
        ParseVAGWithPlan(View(wad), std::nullopt, 3, LineSink{}, ScanPlan{threads, 0, kept});
    ASSERT_TRUE(entries);
    // The `kept + 6` pieces before the word, the one that holds it and 100 after it. "Mono" means
    // no header is skipped, so each is an entry of its own.
    EXPECT_EQ(entries->size(), kept + 107);
    EXPECT_EQ(entries->back().Data.size(), 16u);
  }
}

// The WAD fed `chunk` bytes at a time to a scan that holds pieces of up to `most_held` bytes,
// started again where it says so: the pieces handed on, and those it names.
struct ChunkedCarve {
  std::vector<VAGPiece> handed;
  std::vector<VAGPiece> named;
  std::optional<std::string> error;
  std::vector<std::string> progress;
  std::optional<std::int8_t> guessed;
  // How often the scan was begun. A "Stereo" found after cuts that it would have changed forces a
  // new start; a scan told the layout looks for no layout words and so cannot ask for another.
  int starts = 0;
};

// `given` is the game the scan is told, if any; `game` is the one whose names are asked for
// afterwards. They are separate so that a scan which found its magic by itself can be asked to
// name for a game with the other magic.
ChunkedCarve CarveInChunks(const std::string& wad, const std::optional<std::string>& dict,
                           std::optional<std::int8_t> given, std::int8_t game, std::size_t chunk,
                           std::size_t most_held) {
  ChunkedCarve carved;
  const ByteView bytes = View(wad);
  // The middle option, the layout, is left open, so the scan has to find the layout words itself
  // and may ask to start again.
  ChunkedScan fed = ScanInChunks(
      bytes, {given, std::nullopt, most_held}, chunk,
      [&](std::uint64_t offset, std::uint64_t size, std::optional<ByteView> held) {
        // Every piece that fits is handed with its own bytes.
        EXPECT_EQ(held.has_value(), size <= most_held) << "the piece at " << offset;
        // The bytes are compared inside the callback because the view may point into the scan's
        // own buffer, which is changed as soon as the callback returns.
        if (held) {
          const ByteView wanted =
              bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
          EXPECT_TRUE(std::equal(held->begin(), held->end(), wanted.begin(), wanted.end()))
              << "the piece at " << offset;
        }
      });
  EXPECT_FALSE(fed.told_layout_started_again) << "a scan told the layout starts again";
  EXPECT_TRUE(fed.scan);
  // Without a scan there is nothing to read below; the failed expectation above has already marked
  // the test.
  if (!fed.scan) return carved;
  const VAGScan& scan = *fed.scan;
  carved.handed = std::move(fed.handed);
  carved.starts = fed.starts;
  if (!given) carved.guessed = scan.GuessGame(dict ? dict->size() : 0);
  const std::optional<ByteView> dict_view =
      dict ? std::optional<ByteView>(View(*dict)) : std::nullopt;
  Result<std::vector<VAGPiece>> named = scan.Name(
      dict_view, game, [&](std::string_view line) { carved.progress.emplace_back(line); });
  if (named) {
    carved.named = std::move(named).value();
  } else {
    carved.error = named.error().message();
  }
  return carved;
}

TEST(ScanTest, AScanFedInChunksCutsAndNamesAsTheWholeBufferScan) {
  for (const auto& [wad, dict] : ScanInputs()) {
    const std::int8_t guessed = GuessGame(View(wad), dict ? dict->size() : 0);
    for (const std::int8_t game : {std::int8_t{1}, std::int8_t{2}, std::int8_t{3}}) {
      const Carved expected = Carve(wad, dict, game);
      // "Stereo" has six bytes: chunks of 5 never hold it whole, chunks of 6 only when aligned.
      // Chunks of 8191 are one byte short of an interleave block, so their seams drift against it,
      // and the largest size takes any of these WADs in one call.
      for (const std::size_t chunk :
           std::initializer_list<std::size_t>{1, 2, 5, 6, 7, 100, 8191, 1 << 20}) {
        if (chunk < 8 && wad.size() > 3000) continue;  // thousands of calls that tell no more
        // 0 holds no bytes, 20 lies between the 16-byte and the 100-byte pieces, 9000 is above the
        // 8196 bytes from one stereo header to the earliest next one, and the last holds
        // everything.
        for (const std::size_t most_held :
             std::initializer_list<std::size_t>{0, 20, 9000, 1 << 20}) {
          // The game given, and the game as the scan takes it from the first magic.
          for (const bool given : {true, false}) {
            SCOPED_TRACE("a WAD of " + std::to_string(wad.size()) + " bytes, game " +
                         std::to_string(game) + (given ? " given" : " found") + ", chunks of " +
                         std::to_string(chunk) + ", pieces of " + std::to_string(most_held) +
                         " bytes held");
            const ChunkedCarve carved = CarveInChunks(
                wad, dict, given ? std::optional(game) : std::nullopt, game, chunk, most_held);
            if (!given) {
              EXPECT_EQ(carved.guessed, guessed);
              // The scan cut at the guessed game's magic: only that magic's games name.
              if (ProfileOf(game).separator != ProfileOf(guessed).separator &&
                  !carved.handed.empty()) {
                // Naming must refuse here, as the cuts were made at the other magic. A WAD in
                // which no magic was found hands on no piece and does not get here: it can be
                // named for any game, with an empty result.
                EXPECT_TRUE(carved.error);
                continue;
              }
            }
            EXPECT_LE(carved.starts, 2);
            EXPECT_EQ(carved.progress, expected.progress);
            EXPECT_EQ(carved.error, expected.error);
            std::vector<std::pair<std::uint64_t, std::uint64_t>> handed;
            for (const VAGPiece& piece : carved.handed)
              handed.emplace_back(piece.offset, piece.size);
            std::vector<std::pair<std::uint64_t, std::uint64_t>> wanted;
            for (const VAGEntry& entry : expected.entries) {
              wanted.emplace_back(entry.Data.data() - View(wad).data(), entry.Data.size());
            }
            // On a dictionary error the whole-buffer scan returns no entries, while the chunked
            // one has handed on its pieces before any naming, so the two lists are comparable only
            // on success.
            if (!expected.error) {
              EXPECT_EQ(handed, wanted);
              ASSERT_EQ(carved.named.size(), expected.entries.size());
              for (std::size_t i = 0; i < wanted.size(); ++i) {
                EXPECT_EQ(carved.named[i].Name, expected.entries[i].Name);
                EXPECT_EQ(carved.named[i].offset, wanted[i].first);
                EXPECT_EQ(carved.named[i].size, wanted[i].second);
              }
            }
          }
        }
      }
    }
  }
}

// A temporary buffer as the WAD would leave the entries dangling, so such a call does not
// compile; a named buffer or a view does.
template <typename Wad>
concept CarvesFrom = requires(Wad&& wad) {
  ParseVAG(std::forward<Wad>(wad), std::nullopt, 1);
};
// Temporaries that own their bytes are turned away, whatever the container; the named buffers and
// the view below must still be accepted.
static_assert(!CarvesFrom<std::vector<std::uint8_t>>);
static_assert(!CarvesFrom<std::array<std::uint8_t, 4>>);
static_assert(CarvesFrom<std::vector<std::uint8_t>&>);
static_assert(CarvesFrom<const std::vector<std::uint8_t>&>);
static_assert(CarvesFrom<ByteView>);

// A sink made without a function means that no lines are wanted; the scan must not call it and
// still returns both pieces.
TEST(ScanTest, AnEmptySinkReceivesNothing) {
  const std::string wad = FakeVag("VAGp", 10) + FakeVag("VAGp", 10);
  const Result<std::vector<VAGEntry>> result = ParseVAG(View(wad), std::nullopt, 1, LineSink{});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->size(), 2u);
}

TEST(ScanTest, NamesOutliveTheDictionary) {
  const std::string wad = FakeVag("VAGp", 10);
  std::optional<std::string> dict = Dictionary(12, {"AMBIENT1"});
  Result<std::vector<VAGEntry>> result =
      ParseVAG(View(wad), View(*dict), 1, [](std::string_view) {});
  // Destroys the dictionary's bytes before the name is read. The names are borrowed from the
  // dictionary during the scan, so an entry that kept such a view and not its own string would
  // dangle here.
  dict.reset();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->at(0).Name, "AMBIENT1");
}

}  // namespace
}  // namespace tonecrate
