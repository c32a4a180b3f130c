// The VAGWAD scanner: carves a JAK sound archive into its VAG files and names them from the
// game's VAGDIR dictionary.
#ifndef TONECRATE_VAG_H_
#define TONECRATE_VAG_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tonecrate/bytes.h"
#include "tonecrate/result.h"

namespace tonecrate {

// One VAG file carved out of a WAD.
struct VAGEntry {
  // A dictionary name byte for byte (NUL and any other byte included), or the decimal running
  // number. Owned by the entry.
  std::string Name;
  // The file's bytes: a view into the caller's WAD buffer, valid while that buffer lives.
  ByteView Data;
};

// Receives each progress line whole, its line feed included. An empty sink receives nothing.
using LineSink = std::function<void(std::string_view line)>;

// The default sink: writes each line to standard output at once, flushed.
void WriteLineToStandardOutput(std::string_view line);

// The processors of the machine, up to the number beyond which a scan runs no faster. A
// program that knows which processors it may run on (its affinity) passes their number instead.
unsigned DefaultScanThreads();

// Cuts `vagWAD` at every header magic of `game` (1: "VAGp", any other value: "pGAV") and
// returns the pieces in WAD order, or an error and no entries. The bytes before the first
// magic, if any, form the first piece; the last piece runs to the end of the WAD.
//
// Pieces are named from `vagDict` when `game` is at most 2 and a dictionary is passed (records
// of 12 bytes for game 1, 16 otherwise, each a 4-byte field and a name); otherwise, and always
// when `vagDict` is absent, they are numbered 1, 2, 3... A present but empty dictionary has no
// names, so naming the first piece fails. The dictionary need not outlive the call.
//
// `std::nullopt` (or `{}`) passes no dictionary at all, `ByteView{}` an empty one:
//
//   ParseVAG(wad, std::nullopt, 1);  // pieces named 1, 2, 3...
//   ParseVAG(wad, ByteView{}, 1);    // fails at the first piece: the dictionary has no names
//
// A stereo WAD ("Stereo" before the first "Mono") keeps any magic less than 8196 bytes after a
// header inside that header's piece.
//
// Every piece gets one progress line ("mono file named X found\n", or "stereo ...") on
// `progress`, standard output by default, in WAD order and on the calling thread. When more
// pieces than names are found the call fails with "file count exceeds number of entries in VAG
// dict"; the lines of the pieces named before stay delivered. No other input makes the call
// fail.
//
// The WAD is scanned on up to `threads` threads (no more than help), each over a range of it; a
// small WAD is scanned on the calling thread. The result does not depend on the number of
// threads.
Result<std::vector<VAGEntry>> ParseVAG(ByteView vagWAD, std::optional<ByteView> vagDict,
                                       std::int8_t game,
                                       const LineSink& progress = WriteLineToStandardOutput,
                                       unsigned threads = DefaultScanThreads());

// The entries view the WAD buffer, so a temporary buffer (a vector returned by a function, say)
// would leave them dangling: such a call does not compile. A view, or a named buffer, does.
template <typename Buffer, typename... Rest>
requires(!std::ranges::borrowed_range<Buffer> && std::is_convertible_v<Buffer, ByteView>)
    Result<std::vector<VAGEntry>> ParseVAG(Buffer&& vagWAD, Rest&&... rest)
= delete;

}  // namespace tonecrate

#endif  // TONECRATE_VAG_H_
