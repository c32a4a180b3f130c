// What differs between the games' archives: the header magic and its byte order, and the
// dictionary's records; a VAG file put into either byte order.
#ifndef TONECRATE_GAME_H_
#define TONECRATE_GAME_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tonecrate/bytes.h"
#include "tonecrate/result.h"

namespace tonecrate {

// The byte order of a VAG header's words, which its magic tells: "VAGp" big-endian, "pGAV"
// little-endian.
enum class ByteOrder { kBigEndian, kLittleEndian };

struct GameProfile {
  std::string_view separator;  // the header magic the scan cuts at
  ByteOrder byte_order;        // of the headers that start with it
  std::size_t dictionaryEntrySize;
  std::size_t name_width;  // the name in each record, after its 4-byte field
  // Whether the pieces take the dictionary's names (where one is passed); otherwise they are
  // numbered 1, 2, 3...
  bool dictionary_names;
};

// Game 1: "VAGp", records of 12 bytes. Any other value: "pGAV", records of 16 bytes; names from
// the dictionary for the values up to 2 (0 and below included), running numbers above.
GameProfile ProfileOf(std::int8_t game);

// The game an archive is likely from: the magic that comes first in `wad` ("VAGp": game 1),
// and for "pGAV" whether the dictionary holds a whole number of game 2's records and as many
// as the archive has pieces (game 2) or not (game 3, whose pieces are numbered).
std::int8_t GuessGame(ByteView wad, std::size_t dictionary_size);

// `file`, a VAG file, with its header (a stereo file's two) in `order`: the magic and the words
// rewritten, every other byte as it was. Fails on a file shorter than a header or starting with
// neither magic.
Result<std::vector<std::uint8_t>> WithByteOrder(ByteView file, ByteOrder order);

}  // namespace tonecrate

#endif  // TONECRATE_GAME_H_
