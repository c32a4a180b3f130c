// The VAGWAD scanner: carves a JAK sound archive into its VAG files and names them from the
// game's VAGDIR dictionary.
#ifndef TONECRATE_VAG_H_
#define TONECRATE_VAG_H_

#include <cstdint>
#include <functional>
#include <memory>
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

// A piece of a WAD that its caller does not hold whole: its name and where it lies.
struct VAGPiece {
  std::string Name;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// ParseVAG for a WAD given a chunk at a time, in order, by a caller that never holds it whole
// (a file larger than its memory): the same pieces with the same names, progress lines and
// errors, as offsets. Each piece is handed on while the WAD is fed, as soon as a header after
// it or the WAD's end shows where it ends, with its bytes where they were held.
//
// The channel layout is the first layout word's in the whole WAD, which may come after pieces
// that it cuts otherwise: Feed then says so, the pieces handed on so far are void, and the WAD
// is fed again from its first byte to a scan told the layout.
class VAGScan {
 public:
  struct Options {
    // The game whose magic the scan cuts at; nothing: the one whose magic comes first, which
    // is the game GuessGame takes.
    std::optional<std::int8_t> game;
    // The layout as an earlier scan of the same WAD found it; nothing: as its words tell it.
    std::optional<bool> stereo;
    // The most bytes of a piece held until its end is known; a longer piece is handed on
    // without its bytes. 0 holds none.
    std::size_t most_held = 0;
  };
  // A piece: where it lies, and its bytes where they were held (valid for the call).
  using PieceSink =
      std::function<void(std::uint64_t offset, std::uint64_t size, std::optional<ByteView> bytes)>;
  enum class Outcome { kGoOn, kStartAgain };

  explicit VAGScan(const Options& options);
  VAGScan(VAGScan&&) noexcept;
  VAGScan& operator=(VAGScan&&) noexcept;
  ~VAGScan();

  // The next bytes of the WAD. Fails only where memory runs out.
  Result<Outcome> Feed(ByteView chunk, const PieceSink& piece);
  // The WAD has ended: its last piece is handed on.
  Status End(const PieceSink& piece);

  // The layout the scan cuts by: the first layout word's so far.
  bool stereo() const;
  // Whether the pieces are cut at `game`'s magic, so that Name can name them for it: the
  // magic given, or the first found (any game, where none was found).
  bool CutsFor(std::int8_t game) const;
  // What GuessGame gives for the WAD fed, once it has ended, where the game was not given.
  std::int8_t GuessGame(std::size_t dictionary_size) const;
  // The pieces named for `game`, whose magic is the scan's (any, where no header was found),
  // their progress lines on `progress` as ParseVAG tells them; with ParseVAG's error where the
  // dictionary names fewer.
  Result<std::vector<VAGPiece>> Name(std::optional<ByteView> vagDict, std::int8_t game,
                                     const LineSink& progress) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tonecrate

#endif  // TONECRATE_VAG_H_
