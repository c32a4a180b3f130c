// The formats the games store their sound in, in one place for the library and everything
// built on it: the VAG file (its header in two byte orders, its frames, the stereo blocks), the
// archive's layout words and the dictionary's records. doc/formats.md tells them in prose.
#ifndef TONECRATE_FORMAT_H_
#define TONECRATE_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tonecrate/bytes.h"
#include "tonecrate/game.h"

namespace tonecrate {

// ---- The VAG file ----

// A header of 48 bytes, "VAGp" (its words big-endian) or "pGAV" (little-endian) first: the
// same four bytes in the two orders. Its 32-bit words: the version, the size of the data after
// the header, the sample rate; then 16 bytes of name. The bytes between them are not read.
inline constexpr std::size_t kVAGHeaderSize = 48;
inline constexpr std::size_t kMagicSize = 4;
inline constexpr std::string_view kBigEndianMagic = "VAGp";
inline constexpr std::string_view kLittleEndianMagic = "pGAV";
inline constexpr std::size_t kVersionOffset = 4;
inline constexpr std::size_t kDataSizeOffset = 12;
inline constexpr std::size_t kSampleRateOffset = 16;
inline constexpr std::size_t kNameOffset = 32;
inline constexpr std::size_t kNameSize = 16;
inline constexpr std::uint32_t kVersion = 0x20;

// After the header, frames of 16 bytes, each 28 samples of one channel in 4-bit ADPCM: a byte
// of predictor (high nibble) and shift (low nibble), a byte of flags, 14 bytes of nibbles.
inline constexpr std::size_t kVAGFrameSize = 16;
inline constexpr std::size_t kSamplesPerVAGFrame = 28;
// The frame's flags.
inline constexpr std::uint8_t kFrameEndMarker = 7;  // all three bits: no sound in the frame
inline constexpr std::uint8_t kFrameEndsSound = 1;
inline constexpr std::uint8_t kFrameRepeats = 2;  // with kFrameEndsSound: the loop ends here
inline constexpr std::uint8_t kFrameStartsLoop = 4;
// The prediction from the two samples before, in 1/64: one pair per predictor.
inline constexpr std::array<std::array<std::int64_t, 2>, 5> kPredictorCoefficients = {
    {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}}};

std::string_view MagicOf(ByteOrder order);

// The byte order that the VAG magic `bytes` start with tells, or nothing where they start with
// neither.
std::optional<ByteOrder> ReadVAGHeaderMagic(ByteView bytes);

struct VAGHeader {
  ByteOrder byte_order = ByteOrder::kBigEndian;
  std::uint32_t version = kVersion;
  std::uint32_t data_size = 0;
  std::uint32_t sample_rate = 0;
  std::array<std::uint8_t, kNameSize> name{};
};

// The header in the kVAGHeaderSize bytes at `bytes`, or nothing where no magic starts them.
std::optional<VAGHeader> ReadVAGHeader(const std::uint8_t* bytes);
// Writes `header`'s magic and words over the kVAGHeaderSize bytes at `bytes`, in its byte
// order; the bytes between the words are left as they are.
void WriteVAGHeader(const VAGHeader& header, std::uint8_t* bytes);

// Stereo sound alternates its two channels in blocks of this many bytes, each channel a header
// and its data, in a file as in the archive; the blocks may hold a magic by chance.
inline constexpr std::size_t kStereoBlockSize = 0x2000;

// Whether `second`, the header a stereo block after `first`, makes the file stereo: the same
// magic and the same sample rate.
inline bool IsSecondChannel(const VAGHeader& first, const VAGHeader& second) {
  return second.byte_order == first.byte_order && second.sample_rate == first.sample_rate;
}

// Puts two channels' streams (each a header and its data) into stereo blocks as they come: a
// block of each, left first, whenever both have one, and at Finish the rest of each filled
// with zeros to a block, while either has bytes left.
class StereoInterleaver {
 public:
  // Receives the blocks in file order, each as its bytes and the zeros that follow them.
  using BlockSink = std::function<void(ByteView bytes, std::size_t zeros)>;

  void Add(ByteView left, ByteView right, const BlockSink& out);
  void Finish(const BlockSink& out);
  // The bytes of channel `channel` (0 left, 1 right) not handed on yet, which may still be
  // rewritten: a header whose sizes come last.
  std::span<std::uint8_t> Waiting(std::size_t channel) { return waiting_[channel]; }

 private:
  void Hand(bool finishing, const BlockSink& out);

  std::array<std::vector<std::uint8_t>, 2> waiting_;
};

// The two channels' files as a stereo file holds them, in one piece.
std::vector<std::uint8_t> InterleaveStereo(ByteView left, ByteView right);

// What a file is by its first four bytes: a VAG file (either magic), a WAV file ("RIFF"), or
// neither, fewer bytes included.
enum class FileKind { kOther, kVAG, kWAV };
FileKind KindOfFile(ByteView start);

// ---- The archive ----

// The JAK games whose archives the library reads: 1 to 3.
inline constexpr std::int8_t kFirstGame = 1;
inline constexpr std::int8_t kLastGame = 3;
constexpr bool IsGame(long long number) { return number >= kFirstGame && number <= kLastGame; }

// The words whose first appearance in a whole archive tells its channel layout.
inline constexpr std::string_view kStereoWord = "Stereo";
inline constexpr std::string_view kMonoWord = "Mono";
inline constexpr std::array<std::string_view, 2> kLayoutWords = {kStereoWord, kMonoWord};
// Whether an archive is stereo, from the first of the layout words that stands in it (empty
// where none does): "Stereo" makes it stereo, "Mono" or no word mono.
constexpr bool IsStereoLayout(std::string_view first_layout_word) {
  return first_layout_word == kStereoWord;
}
// The longest of the words a scan of an archive looks for, magics and layout words: a search
// that goes on in another chunk must see this many bytes, less one, again.
inline constexpr std::size_t kLongestScanWord = kStereoWord.size();
static_assert(kLongestScanWord >= kMagicSize && kLongestScanWord >= kMonoWord.size());

// ---- The dictionary ----

// Records of the game's dictionaryEntrySize bytes (ProfileOf), in the archive's order: a 32-bit
// field, which the games fill with where the piece lies (in some unit, in either byte order),
// then the piece's name, filled with zeros. A partial record at the end is not a record.
inline constexpr std::size_t kDictionaryFieldSize = 4;

std::size_t DictionaryRecordCount(ByteView dictionary, std::int8_t game);
// Record k's name, all of its bytes (the zeros after it too); record k must be whole.
std::string_view DictionaryName(ByteView dictionary, std::int8_t game, std::size_t k);
std::uint32_t DictionaryField(ByteView dictionary, std::int8_t game, std::size_t k,
                              ByteOrder order);
void SetDictionaryField(std::span<std::uint8_t> dictionary, std::int8_t game, std::size_t k,
                        std::uint32_t field, ByteOrder order);
// A record of the game's: `field` in `order`, then `name`, cut or filled with zeros to the
// game's name width.
std::vector<std::uint8_t> DictionaryRecord(std::int8_t game, std::uint32_t field, ByteOrder order,
                                           std::string_view name);

}  // namespace tonecrate

#endif  // TONECRATE_FORMAT_H_
