// The games' profiles, the guess of an archive's game, and a VAG file put into a byte order.
#include "tonecrate/game.h"

#include <optional>
#include <string>
#include <string_view>

#include "allocation.h"
#include "search.h"
#include "vag_format.h"

namespace tonecrate {

GameProfile ProfileOf(std::int8_t game) {
  if (game == 1) return {kBigEndianMagic, ByteOrder::kBigEndian, 12, 8, true};
  return {kLittleEndianMagic, ByteOrder::kLittleEndian, 16, 12, game <= 2};
}

std::int8_t GuessGame(ByteView wad, std::size_t dictionary_size) {
  const std::string_view bytes(reinterpret_cast<const char*>(wad.data()), wad.size());
  const std::size_t vagp = bytes.find(kBigEndianMagic);
  const std::size_t pgav = bytes.substr(0, vagp).find(kLittleEndianMagic);
  const auto at = [](std::size_t found) {
    return found == std::string_view::npos ? kNotFound : static_cast<std::int64_t>(found);
  };
  return GuessGameOf(at(vagp), at(pgav), dictionary_size, [&](std::size_t most) {
    std::size_t pieces = pgav > 0 ? 1 : 0;  // the bytes before the first magic are a piece
    for (std::int64_t magic = static_cast<std::int64_t>(pgav); magic != kNotFound && pieces < most;
         magic =
             FindFirst(wad, static_cast<std::uint64_t>(magic) + kMagicSize, kLittleEndianMagic)) {
      ++pieces;
    }
    return pieces;
  });
}

Result<std::vector<std::uint8_t>> WithByteOrder(ByteView file, ByteOrder order) {
  if (file.size() < kHeaderSize) {
    return Error("the file is shorter than the 48 bytes of a VAG header (" +
                 std::to_string(file.size()) + " bytes)");
  }
  std::optional<VAGHeader> first = ReadVAGHeader(file.data());
  if (!first) return Error("not a VAG file: it starts with neither VAGp nor pGAV");
  return CatchAllocationFailure([&]() -> Result<std::vector<std::uint8_t>> {
    std::vector<std::uint8_t> reordered(file.begin(), file.end());
    // A stereo file's second header: the same magic and rate, a block after the first.
    std::optional<VAGHeader> second;
    if (file.size() >= kStereoBlockSize + kHeaderSize) {
      second = ReadVAGHeader(file.data() + kStereoBlockSize);
      if (second && !IsSecondChannel(*first, *second)) second.reset();
    }
    first->byte_order = order;
    WriteVAGHeader(*first, reordered.data());
    if (second) {
      second->byte_order = order;
      WriteVAGHeader(*second, reordered.data() + kStereoBlockSize);
    }
    return reordered;
  });
}

}  // namespace tonecrate
