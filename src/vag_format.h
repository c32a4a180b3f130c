// What the library's insides add to the formats (tonecrate/format.h): the words of a header
// in either byte order, the guess of the game, and the words a scan would react to.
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

inline constexpr std::size_t kHeaderSize = kVAGHeaderSize;

// A 32-bit word in `order`.
std::uint32_t ReadWord(const std::uint8_t* at, ByteOrder order);
void WriteWord(std::uint32_t word, std::uint8_t* at, ByteOrder order);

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
