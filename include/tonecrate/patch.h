// Putting VAG files back into an archive: a plan of the new archive as ranges of the old one and
// new bytes, checked by scanning what it describes before anything is written, for the caller to
// carry out (a program with the kernel's copy calls, a page with slices of the file).
#ifndef TONECRATE_PATCH_H_
#define TONECRATE_PATCH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tonecrate/bytes.h"
#include "tonecrate/game.h"
#include "tonecrate/result.h"
#include "tonecrate/vag.h"

namespace tonecrate {

// One entry of the archive, as ParseVAG numbers them from 0, and the VAG file that replaces it,
// in the byte order of the archive's game. The bytes must outlive the plan.
struct Replacement {
  std::size_t entry = 0;
  ByteView file;
};

// A stretch of the new archive: bytes of the old one, a replacement's bytes, or zeros.
struct PatchRange {
  enum class Kind { kCopy, kWrite, kZeros };
  Kind kind = Kind::kCopy;
  // kCopy: where the bytes lie in the old archive; kWrite: where in the replacement's file.
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  ByteView bytes;               // kWrite: the bytes, a view of a replacement's
  std::size_t replacement = 0;  // kWrite: which of the replacements given, in their order
};

// The units a dictionary's fields may count offsets in, the likeliest first.
inline constexpr std::array<std::uint32_t, 5> kOffsetUnits = {2048, 1, 16, 512, 4096};

// What a dictionary's 4-byte fields were found to hold: each piece's offset in the archive, in
// units of `unit` bytes, in `order`.
struct OffsetFields {
  std::uint32_t unit = 1;
  ByteOrder order = ByteOrder::kLittleEndian;
  friend bool operator==(const OffsetFields&, const OffsetFields&) = default;
};

// Where a replacement went.
struct PlacedReplacement {
  std::size_t entry = 0;
  std::uint64_t offset = 0;  // of its file in the new archive
  std::uint64_t slot = 0;    // the bytes it has there: its file, then zeros
  std::uint64_t old_slot = 0;
};

struct PatchPlan {
  // The new archive, in order, `size` bytes in all.
  std::vector<PatchRange> ranges;
  std::uint64_t size = 0;
  // The new dictionary, where pieces moved and their fields were rewritten; every other byte
  // as it was. Nothing where the dictionary stays as it is.
  std::optional<std::vector<std::uint8_t>> dictionary;
  // What the fields hold, where a piece had to move and they told where pieces lie.
  std::optional<OffsetFields> offsets;
  std::vector<PlacedReplacement> placed;  // in entry order
};

// The plan of `wad` with `replacements` (each entry at most once), named by `dict` for `game` as
// ParseVAG names it. A file that fits its slot (its piece's bytes, up to the next header) goes
// there, the rest of the slot zeros, every other byte as it was. A larger one moves the pieces
// after it, which is only done where every record's 4-byte field holds its piece's offset in
// one unit (bytes, 16, 512, 2048 or 4096 bytes; little- or big-endian): the slot then grows to
// a whole number of units, the later pieces move by as much, and their fields are rewritten.
// The reading is `fields` where given (and it must explain every record), else the games' own
// 2048-byte little-endian sectors where they explain them, else the only one that does: where
// several do, growing is refused, with them. The last piece, which runs to the end, grows
// without moving anything, to a whole number of units where the fields are so read.
//
// Before it is returned, the planned archive is scanned as ParseVAG scans it: it must have the
// same layout and the same pieces, each where the plan puts it, with the same names. A
// replacement that holds a magic or a layout word where the scan would take it for a header or
// for the layout is refused with its offset, and so is growing without fields that tell where
// pieces lie, with how many bytes fit in place.
struct PatchRefusal {
  PatchRefusal(std::optional<std::size_t> refused_entry, Error refusal,
               std::vector<OffsetFields> ways = {})
      : entry(refused_entry), error(std::move(refusal)), readings(std::move(ways)) {}

  // The entry whose replacement is refused, or nothing for the archive as a whole.
  std::optional<std::size_t> entry;
  Error error;
  // Where growing was refused because the fields read as offsets in more than one way: those
  // ways, one of which a caller may give.
  std::vector<OffsetFields> readings;
};
Result<PatchPlan, PatchRefusal> PlanPatch(ByteView wad, ByteView dict, std::int8_t game,
                                          std::span<const Replacement> replacements,
                                          unsigned threads = DefaultScanThreads(),
                                          const std::optional<OffsetFields>& fields = {});

}  // namespace tonecrate

#endif  // TONECRATE_PATCH_H_
