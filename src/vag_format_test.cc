/*
 * Checks the format helpers against small inputs built in memory: game profiles, file kinds, the
 * guess of the game, headers, stereo layout, dictionary records and scan hazards. Tables of rows
 * cover the choices between cases, with SCOPED_TRACE naming the row that fails. Conversions are
 * checked by going there and back, and the streamed interleaver is held against the one-call
 * version, whose layout has a test of its own.
 */
#include "vag_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive.h"
#include "support/synthetic_vag.h"
#include "tonecrate/format.h"
#include "tonecrate/game.h"
#include "tonecrate/sound.h"

namespace tonecrate {
namespace {

using testing::Text;
using testing::View;

// Numbers outside 1 to 3 still get a profile: 0 and -128 behave like game 2, 4 and 127 like game
// 3. IsGame is what tells them from real games.
TEST(GameProfileTest, FollowsTheGameNumber) {
  struct Row {
    std::int8_t game;
    std::string_view magic;
    std::size_t stride;
    bool names;
  };
  const Row rows[] = {{1, "VAGp", 12, true},   {2, "pGAV", 16, true},    {3, "pGAV", 16, false},
                      {0, "pGAV", 16, true},   {-128, "pGAV", 16, true}, {4, "pGAV", 16, false},
                      {127, "pGAV", 16, false}};
  for (const Row& row : rows) {
    // Widened to int because an int8_t would be printed as a character.
    SCOPED_TRACE(int{row.game});
    const GameProfile profile = ProfileOf(row.game);
    EXPECT_EQ(profile.separator, row.magic);
    EXPECT_EQ(profile.byte_order,
              row.magic == "VAGp" ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian);
    EXPECT_EQ(profile.dictionaryEntrySize, row.stride);
    // A record is a four-byte field and then the name, so strides of 12 and 16 leave 8 and 12
    // bytes for it.
    EXPECT_EQ(profile.name_width, row.stride - 4);
    EXPECT_EQ(profile.dictionary_names, row.names);
    EXPECT_EQ(IsGame(row.game), row.game >= 1 && row.game <= 3);
    // A header of the game's magic reads in the game's byte order.
    EXPECT_EQ(ReadVAGHeaderMagic(View(std::string(row.magic) + "rest")), profile.byte_order);
  }
}

// What a file is by its first four bytes.
TEST(KindOfFileTest, TellsVagFromWav) {
  // "vagp" shows that case matters, while "RIF" and the empty string show that inputs too short
  // for a magic come out as kOther.
  const std::pair<std::string, FileKind> rows[] = {
      {"VAGp", FileKind::kVAG},     {"pGAV\0\0", FileKind::kVAG}, {"RIFF....WAVE", FileKind::kWAV},
      {"RIF", FileKind::kOther},    {"vagp", FileKind::kOther},   {"", FileKind::kOther},
      {"ID3\x04", FileKind::kOther}};
  for (const auto& [start, kind] : rows) {
    SCOPED_TRACE(start);
    EXPECT_EQ(KindOfFile(View(start)), kind);
  }
}

// The game told by the first magic and by whether the dictionary names every piece.
TEST(GuessGameTest, TellsTheGameByTheMagicAndTheDictionary) {
  // Each of these is one 64-byte piece: the magic and 60 zero bytes.
  const std::string vagp = "VAGp" + std::string(60, '\0');
  const std::string pgav = "pGAV" + std::string(60, '\0');
  struct Row {
    std::string wad;
    std::size_t dictionary_size;
    int game;
  };
  // Game 2's records are 16 bytes, so 48 bytes name three pieces and 64 leave one to spare, which
  // is allowed. Bytes before the first magic count as a piece: "lead" and two magics make three,
  // too many for the two records in 32 bytes. With no magic at all only the size decides: 32
  // divides by 16 but not by 12, giving game 2, while 24 doesn't divide by 16, giving game 1.
  const std::vector<Row> rows = {
      {vagp + vagp, 24, 1},
      {vagp + pgav, 32, 1},
      {pgav + pgav + pgav, 48, 2},
      {pgav + pgav + pgav, 64, 2},
      // Fewer records than pieces, or records of another size: game 3's dictionary.
      {pgav + pgav + pgav, 32, 3},
      {"lead" + pgav + pgav, 32, 3},
      {"lead" + pgav + pgav, 48, 2},
      {pgav + pgav, 20, 3},
      {pgav + vagp, 0, 3},
      {std::string(64, '\0'), 32, 2},
      {std::string(64, '\0'), 24, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.wad.substr(0, 8) + " " + std::to_string(row.dictionary_size));
    EXPECT_EQ(GuessGame(View(row.wad), row.dictionary_size), row.game);
  }
}

TEST(VAGHeaderTest, ReadsAndWritesBothByteOrders) {
  for (const ByteOrder order : {ByteOrder::kBigEndian, ByteOrder::kLittleEndian}) {
    // The filler is a value the header fields don't use at the byte checked below, so a write into
    // the gap between words would show.
    std::vector<std::uint8_t> bytes(kHeaderSize, 0xEE);
    VAGHeader header;
    header.byte_order = order;
    header.data_size = 0x01020304;
    header.sample_rate = 22050;
    header.name = {'B', 'E', 'E', 'P'};
    WriteVAGHeader(header, bytes.data());
    EXPECT_EQ(Text(bytes).substr(0, 4), std::string(MagicOf(order)));
    // The top byte of 0x01020304 is 1 and the lowest is 4, so the first byte stored tells the
    // order used.
    EXPECT_EQ(bytes[kDataSizeOffset], order == ByteOrder::kBigEndian ? 1 : 4);
    EXPECT_EQ(bytes[8], 0xEE);  // between the words
    const std::optional<VAGHeader> read = ReadVAGHeader(bytes.data());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->byte_order, order);
    // The version was never set above, so this also pins the default of a new VAGHeader.
    EXPECT_EQ(read->version, kVersion);
    EXPECT_EQ(read->data_size, 0x01020304u);
    EXPECT_EQ(read->sample_rate, 22050u);
    EXPECT_EQ(read->name, header.name);
  }
  const std::vector<std::uint8_t> other(kHeaderSize, 'x');
  EXPECT_FALSE(ReadVAGHeader(other.data()));
}

// A file in the other byte order decodes to the same sound, stereo too, and comes back to
// itself.
TEST(WithByteOrderTest, RewritesTheHeadersAndNothingElse) {
  const std::vector<std::uint8_t> left = testing::MakeVagFile(
      "L", 32000, testing::MakeAdpcmFrames(testing::Tone(300, 300, 0.5, 32000)));
  const std::vector<std::uint8_t> right = testing::MakeVagFile(
      "R", 32000, testing::MakeAdpcmFrames(testing::Tone(500, 500, 0.5, 32000)));
  // The stereo case interleaves two whole files, headers included, so it has a second header
  // further in that must be rewritten too.
  for (const std::vector<std::uint8_t>& file : {left, InterleaveStereo(left, right)}) {
    const Result<std::vector<std::uint8_t>> little = WithByteOrder(file, ByteOrder::kLittleEndian);
    ASSERT_TRUE(little);
    EXPECT_EQ(Text(*little).substr(0, 4), "pGAV");
    std::size_t changed = 0;
    for (std::size_t i = 0; i < file.size(); ++i) changed += file[i] != (*little)[i];
    // Allows for two headers, each with 4 magic bytes and four 4-byte words, 40 bytes in all. It
    // is an upper bound: a byte that equals its mirror in the word, such as a zero opposite a
    // zero, doesn't count as changed.
    EXPECT_LE(changed, 2 * (4 + 4 * 4));
    const Result<Sound> original = DecodeVAG(file);
    const Result<Sound> reordered = DecodeVAG(*little);
    ASSERT_TRUE(original && reordered);
    EXPECT_EQ(reordered->channels, original->channels);
    EXPECT_EQ(reordered->samples, original->samples);
    const Result<std::vector<std::uint8_t>> back = WithByteOrder(*little, ByteOrder::kBigEndian);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, file);
  }
  // This input has a valid magic but only 4 bytes, so the message shows that the length is checked
  // before anything else is read. The next one is long enough and fails on its magic.
  EXPECT_EQ(WithByteOrder(View("VAGp"), ByteOrder::kBigEndian).error().message(),
            "the file is shorter than the 48 bytes of a VAG header (4 bytes)");
  EXPECT_EQ(WithByteOrder(View(std::string(48, 'x')), ByteOrder::kBigEndian).error().message(),
            "not a VAG file: it starts with neither VAGp nor pGAV");
}

// The left channel fills one block and part of a second, the right two and part of a third. The
// longer one sets the length: three blocks per channel, six in all.
TEST(InterleaveStereoTest, AlternatesBlocksLeftFirstAndFillsTheLast) {
  const std::string left(10000, 'L');
  const std::string right(20000, 'R');
  const std::string stereo = Text(InterleaveStereo(View(left), View(right)));
  ASSERT_EQ(stereo.size(), 6 * kStereoBlockSize);
  EXPECT_EQ(stereo.substr(0, kStereoBlockSize), std::string(kStereoBlockSize, 'L'));
  EXPECT_EQ(stereo.substr(kStereoBlockSize, kStereoBlockSize), std::string(kStereoBlockSize, 'R'));
  // Left's second block comes third in the file, after one block of each channel. It holds what
  // remains of the 10000 bytes, and the zeros start right behind it.
  EXPECT_EQ(stereo.substr(2 * kStereoBlockSize, 10000 - kStereoBlockSize),
            std::string(10000 - kStereoBlockSize, 'L'));
  EXPECT_EQ(stereo[2 * kStereoBlockSize + 10000 - kStereoBlockSize], '\0');
  // The left channel has ended: its block is silence, and the right goes on after it.
  EXPECT_EQ(stereo.substr(4 * kStereoBlockSize, kStereoBlockSize),
            std::string(kStereoBlockSize, '\0'));
  EXPECT_EQ(stereo[5 * kStereoBlockSize], 'R');
}

// Fed in pieces of any size, the interleaver lays out what it lays out at once.
TEST(InterleaveStereoTest, StreamedInPiecesGivesTheSameFile) {
  // The lengths differ so that one channel runs out while the other is still being fed. Lower case
  // marks the left and upper case the right, and the running letters make a shifted or swapped
  // stretch visible.
  std::string left(30000, '\0');
  std::string right(17000, '\0');
  for (std::size_t k = 0; k < left.size(); ++k) left[k] = static_cast<char>('a' + k % 26);
  for (std::size_t k = 0; k < right.size(); ++k) right[k] = static_cast<char>('A' + k % 26);
  // The sizes lie below, at and above one block, so an Add may complete no block, exactly one or
  // several.
  for (const std::size_t piece : {std::size_t{1000}, kStereoBlockSize, std::size_t{20000}}) {
    SCOPED_TRACE(piece);
    std::string streamed;
    const auto append = [&](ByteView bytes, std::size_t zeros) {
      streamed += Text(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      streamed.append(zeros, '\0');
    };
    StereoInterleaver interleaver;
    for (std::size_t at = 0; at < left.size() || at < right.size(); at += piece) {
      const auto part = [&](const std::string& channel) {
        // Past its end the shorter channel passes an empty view, as substr would throw for a start
        // beyond the string.
        return at < channel.size() ? View(std::string_view(channel).substr(at, piece)) : ByteView{};
      };
      interleaver.Add(part(left), part(right), append);
    }
    interleaver.Finish(append);
    // Compared inside EXPECT_TRUE, so a failure doesn't print both files in full.
    EXPECT_TRUE(streamed == Text(InterleaveStereo(View(left), View(right))));
  }
}

// Each game's records: the field in either order, the name cut or filled to the game's width.
TEST(DictionaryTest, ReadsAndWritesEachGamesRecords) {
  for (const std::int8_t game : {std::int8_t{1}, std::int8_t{2}, std::int8_t{3}}) {
    SCOPED_TRACE(int{game});
    const std::size_t width = ProfileOf(game).name_width;
    // The five letters of "SHORT" leave 3 bytes of an 8-byte name and 7 of a 12-byte one, which
    // must be zeros.
    std::vector<std::uint8_t> dictionary =
        DictionaryRecord(game, 0x01020304, ByteOrder::kLittleEndian, "SHORT");
    ASSERT_EQ(dictionary.size(), ProfileOf(game).dictionaryEntrySize);
    EXPECT_EQ(Text(dictionary).substr(0, 4), "\x04\x03\x02\x01");
    const std::vector<std::uint8_t> second =
        DictionaryRecord(game, 7, ByteOrder::kBigEndian, "A_NAME_LONGER_THAN_ANY_WIDTH");
    dictionary.insert(dictionary.end(), second.begin(), second.end());
    dictionary.push_back('x');  // a partial record is not one

    EXPECT_EQ(DictionaryRecordCount(dictionary, game), 2u);
    // The name comes back at its full width, with the filling zeros still in it; a caller who
    // wants the bare text has to trim them.
    EXPECT_EQ(DictionaryName(dictionary, game, 0), "SHORT" + std::string(width - 5, '\0'));
    EXPECT_EQ(DictionaryName(dictionary, game, 1),
              std::string_view("A_NAME_LONGER_THAN_ANY_WIDTH").substr(0, width));
    EXPECT_EQ(DictionaryField(dictionary, game, 0, ByteOrder::kLittleEndian), 0x01020304u);
    EXPECT_EQ(DictionaryField(dictionary, game, 1, ByteOrder::kBigEndian), 7u);
    // Written in one order and read in the other, the field comes back with its bytes reversed.
    // The name is read again afterwards to show that setting the field leaves it alone.
    SetDictionaryField(dictionary, game, 1, 0xA0B0C0D0, ByteOrder::kLittleEndian);
    EXPECT_EQ(DictionaryField(dictionary, game, 1, ByteOrder::kBigEndian), 0xD0C0B0A0u);
    EXPECT_EQ(DictionaryName(dictionary, game, 1),
              std::string_view("A_NAME_LONGER_THAN_ANY_WIDTH").substr(0, width));
  }
}

// The second row holds only beginnings of the four words, which must not match. The two rows with
// both layout words swap their order, so the result has to follow the position in the bytes and
// not the order in which the words are searched.
TEST(ScanHazardTest, FindsTheFirstMagicOrLayoutWord) {
  const struct {
    std::string bytes;
    std::optional<std::size_t> offset;
    std::string_view word;
  } rows[] = {
      {"", std::nullopt, ""},     {"VAG pGA Stere Mon", std::nullopt, ""},
      {"..VAGp..", 2, "VAGp"},    {"...pGAV", 3, "pGAV"},
      {"xMonoStereo", 1, "Mono"}, {"xStereoMono", 1, "Stereo"},
      {"VAGpVAGp", 0, "VAGp"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes);
    const std::optional<ScanHazard> hazard = FindScanHazard(View(row.bytes));
    // Has to stop the test on a mismatch, because the offset in the row is dereferenced below
    // whenever a hazard was found.
    ASSERT_EQ(hazard.has_value(), row.offset.has_value());
    if (hazard) {
      EXPECT_EQ(hazard->offset, *row.offset);
      EXPECT_EQ(hazard->word, row.word);
    }
  }
}

}  // namespace
}  // namespace tonecrate
