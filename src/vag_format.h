// The VAG container as the games store it, in one place for the scanner, the decoder, the
// encoder, the patcher and the page: the header in its two byte orders, the stereo blocks, the
// dictionary's records and the words the scan reacts to.
#ifndef TONECRATE_VAG_FORMAT_H_
#define TONECRATE_VAG_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tonecrate/bytes.h"
#include "tonecrate/format.h"
#include "tonecrate/game.h"

namespace tonecrate {

// "VAGp" or "pGAV", the first bytes of a header: the same four bytes in the two orders.
inline constexpr std::size_t kMagicSize = 4;
inline constexpr std::string_view kBigEndianMagic = "VAGp";
inline constexpr std::string_view kLittleEndianMagic = "pGAV";
// A VAG header, its magic included, and where its words lie, big-endian after "VAGp",
// little-endian after "pGAV": the version, the size of the data after the header, the sample
// rate; then 16 bytes of name.
inline constexpr std::size_t kHeaderSize = kVAGHeaderSize;
inline constexpr std::size_t kVersionOffset = 4;
inline constexpr std::size_t kDataSizeOffset = 12;
inline constexpr std::size_t kSampleRateOffset = 16;
inline constexpr std::size_t kNameOffset = 32;
inline constexpr std::size_t kNameSize = 16;
inline constexpr std::uint32_t kVersion = 0x20;
// Stereo sound alternates its two channels in blocks of this many bytes, each channel a header
// and its data, in a file as in the archive; the blocks may hold a magic by chance.
inline constexpr std::size_t kStereoBlockSize = 0x2000;

// The words whose first appearance in a whole archive tells its channel layout.
inline constexpr std::string_view kStereoWord = "Stereo";
inline constexpr std::string_view kMonoWord = "Mono";
// Whether an archive whose first "Stereo" and first "Mono" stand at these offsets (-1: none)
// is stereo: "Stereo" with no "Mono" before it.
inline bool IsStereoLayout(std::int64_t stereo_at, std::int64_t mono_at) {
  return stereo_at >= 0 && (mono_at < 0 || stereo_at < mono_at);
}

// A dictionary record: a 4-byte field, then the name.
inline constexpr std::size_t kDictionaryFieldSize = 4;

std::string_view MagicOf(ByteOrder order);

struct VAGHeader {
  ByteOrder byte_order = ByteOrder::kBigEndian;
  std::uint32_t version = kVersion;
  std::uint32_t data_size = 0;
  std::uint32_t sample_rate = 0;
  std::array<std::uint8_t, kNameSize> name{};
};

// Whether `second`, the header a stereo block after `first`, makes the file stereo: the same
// magic and the same sample rate.
inline bool IsSecondChannel(const VAGHeader& first, const VAGHeader& second) {
  return second.byte_order == first.byte_order && second.sample_rate == first.sample_rate;
}

// The header in the kHeaderSize bytes at `bytes`, or nothing where no magic starts them. The
// bytes between its words are not kept.
std::optional<VAGHeader> ReadVAGHeader(const std::uint8_t* bytes);
// Writes `header`'s magic and words over the kHeaderSize bytes at `bytes`, in its byte order;
// the bytes between the words are left as they are.
void WriteVAGHeader(const VAGHeader& header, std::uint8_t* bytes);

// A 32-bit word in `order`.
std::uint32_t ReadWord(const std::uint8_t* at, ByteOrder order);
void WriteWord(std::uint32_t word, std::uint8_t* at, ByteOrder order);

// The two channels' files (each a header and its data) as a stereo file holds them: in blocks
// of kStereoBlockSize that alternate, left first, the last of each filled with zeros.
std::vector<std::uint8_t> InterleaveStereo(ByteView left, ByteView right);

// The game an archive is likely from, as GuessGame tells it, from where its first "VAGp" and,
// before it, its first "pGAV" stand (kNotFound: nowhere) and `pieces(most)`, how many pieces
// the "pGAV" magics cut it into, counted as far as `most`.
template <typename CountPieces>
std::int8_t GuessGameOf(std::int64_t first_vagp, std::int64_t first_pgav,
                        std::size_t dictionary_size, const CountPieces& pieces) {
  const std::size_t record = ProfileOf(2).dictionaryEntrySize;
  const bool game_2_records = dictionary_size > 0 && dictionary_size % record == 0;
  if (first_vagp < 0 && first_pgav < 0) {
    return game_2_records && dictionary_size % ProfileOf(1).dictionaryEntrySize != 0 ? 2 : 1;
  }
  if (first_pgav < 0 || (first_vagp >= 0 && first_vagp < first_pgav)) return 1;
  if (!game_2_records) return 3;
  // Game 2's dictionary names every piece: one that names fewer is another game's.
  const std::size_t records = dictionary_size / record;
  return pieces(records + 1) <= records ? 2 : 3;
}

// Where a magic or a layout word stands in `bytes`, which the scan of an archive would take for
// a header or for its layout; the first of them, or nothing.
struct ScanHazard {
  std::size_t offset = 0;
  std::string_view word;
};
std::optional<ScanHazard> FindScanHazard(ByteView bytes);

}  // namespace tonecrate

#endif  // TONECRATE_VAG_FORMAT_H_
