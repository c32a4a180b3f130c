// The scan of a WAD given a chunk at a time: the needles a whole-buffer scan looks for, found
// across the chunks' seams, and the pieces cut by the same rules as it cuts them.
#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "allocation.h"
#include "search.h"
#include "tonecrate/vag.h"
#include "vag_format.h"
#include "vag_internal.h"

namespace tonecrate {
namespace {

// A needle may start this many bytes before the end of one chunk and end in the next.
constexpr std::size_t kSeamSize = kLongestScanWord - 1;

// Needles looked for together, with the first occurrence found and not yet taken.
struct NeedleGroup {
  std::array<std::string_view, 2> needles{};
  std::size_t count = 0;
  SearchHit next;
  bool searched = false;  // whether `next` is what a search from the last position gives

  void Set(std::span<const std::string_view> wanted) {
    count = 0;
    for (std::string_view needle : wanted) needles[count++] = needle;
    searched = false;
  }
  void Set(std::initializer_list<std::string_view> wanted) {
    Set(std::span<const std::string_view>(wanted.begin(), wanted.size()));
  }
  // The first occurrence at or after `from` in `haystack`, where the group looks for any.
  SearchHit Find(ByteView haystack, std::uint64_t from) {
    if (count == 0) return {};
    if (!searched || (next.offset != kNotFound && static_cast<std::uint64_t>(next.offset) < from)) {
      next = FindFirstOf(haystack, from, std::span(needles).first(count));
      searched = true;
    }
    return next;
  }
};

}  // namespace

struct VAGScan::State {
  Options options;
  std::string_view magic;      // empty until the first magic where the game was not given
  std::optional<bool> stereo;  // once a layout word, or the options, told it
  // Whether a "Stereo" found now would cut the pieces handed on otherwise than they were.
  bool stereo_would_differ = false;
  std::int64_t first_magic = kNotFound;
  std::uint64_t magics = 0;           // of the scan's magic, each one
  std::vector<std::uint64_t> begins;  // of the pieces handed on
  PieceCutter cutter{false};
  std::uint64_t fed = 0;           // bytes before the chunk being taken
  std::vector<std::uint8_t> seam;  // the last bytes fed, which a needle may start in
  // The open piece's bytes before the chunk being taken, while it is no longer than most_held.
  std::vector<std::uint8_t> held;
  bool holding = false;
  NeedleGroup magics_wanted;
  NeedleGroup words_wanted;

  explicit State(const Options& given) : options(given), stereo(given.stereo) {
    if (options.game) magic = ProfileOf(*options.game).separator;
    cutter.SetStereo(stereo.value_or(false));
    holding = options.most_held > 0;
    if (magic.empty()) {
      magics_wanted.Set({kBigEndianMagic, kLittleEndianMagic});
    } else {
      magics_wanted.Set({magic});
    }
    if (!stereo) words_wanted.Set(kLayoutWords);
  }

  // Takes every needle in `haystack` from `from`, which starts at byte `origin` of the WAD, up
  // to `until`; a needle that ends within `after` bytes from the start is no new one. False
  // where the scan must start again.
  bool TakeAll(ByteView haystack, std::uint64_t origin, std::size_t after, std::size_t until,
               ByteView chunk, const PieceSink& piece) {
    magics_wanted.searched = false;
    words_wanted.searched = false;
    std::uint64_t from = 0;
    while (true) {
      const SearchHit magic_hit = magics_wanted.Find(haystack, from);
      const SearchHit word_hit = words_wanted.Find(haystack, from);
      const bool word_first = word_hit.offset != kNotFound &&
                              (magic_hit.offset == kNotFound || word_hit.offset < magic_hit.offset);
      NeedleGroup& group = word_first ? words_wanted : magics_wanted;
      const SearchHit hit = word_first ? word_hit : magic_hit;
      if (hit.offset == kNotFound || static_cast<std::uint64_t>(hit.offset) >= until) return true;
      const std::string_view needle = group.needles[static_cast<std::size_t>(hit.which)];
      from = static_cast<std::uint64_t>(hit.offset) + 1;
      group.searched = false;
      if (static_cast<std::uint64_t>(hit.offset) + needle.size() <= after) continue;
      if (!Take(origin + static_cast<std::uint64_t>(hit.offset), needle, chunk, piece)) {
        return false;
      }
    }
  }

  bool Take(std::uint64_t at, std::string_view needle, ByteView chunk, const PieceSink& piece) {
    if (std::find(kLayoutWords.begin(), kLayoutWords.end(), needle) != kLayoutWords.end()) {
      stereo = IsStereoLayout(needle);
      if (*stereo && stereo_would_differ) return false;
      cutter.SetStereo(*stereo);
      words_wanted.Set({});
      return true;
    }
    if (magic.empty()) {
      // The first magic tells the game, as the guess takes it.
      magic = needle;
      magics_wanted.Set({magic});
    }
    if (needle != magic) return true;
    if (first_magic == kNotFound) first_magic = static_cast<std::int64_t>(at);
    ++magics;
    if (at < cutter.resume_at()) return true;  // inside a stereo block
    const auto header = static_cast<std::int64_t>(at);
    if (!stereo && cutter.started() &&
        header < cutter.open_begin() + static_cast<std::int64_t>(kMagicSize + kStereoBlockSize)) {
      stereo_would_differ = true;
    }
    // A first header at the WAD's first byte ends no piece: its own is the open one.
    if (const std::optional<PieceCutter::Piece> ended = cutter.Header(header)) {
      Hand(*ended, chunk, piece);
    }
    return true;
  }

  // Hands on a piece that ends in the chunk being taken (or at its start), and holds the
  // bytes of the one it opens.
  void Hand(const PieceCutter::Piece& ended, ByteView chunk, const PieceSink& piece) {
    const auto begin = static_cast<std::uint64_t>(ended.begin);
    const auto end = static_cast<std::uint64_t>(ended.end);
    begins.push_back(begin);
    std::optional<ByteView> bytes;
    if (holding && end - begin <= options.most_held) {
      if (begin >= fed) {
        bytes = chunk.subspan(static_cast<std::size_t>(begin - fed),
                              static_cast<std::size_t>(end - begin));
      } else {
        if (end > fed)
          held.insert(held.end(), chunk.begin(),
                      chunk.begin() + static_cast<std::ptrdiff_t>(end - fed));
        bytes = ByteView(held).first(static_cast<std::size_t>(end - begin));
      }
    }
    if (piece) piece(begin, end - begin, bytes);
    // The next piece opens at `end`: its bytes before the chunk are the seam's last.
    const bool held_before = holding;
    holding = options.most_held > 0;
    if (end >= fed) {
      held.clear();
    } else if (held_before) {
      held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(end - begin));
    } else {
      held.assign(seam.end() - static_cast<std::ptrdiff_t>(fed - end), seam.end());
    }
  }

  Outcome Feed(ByteView chunk, const PieceSink& piece) {
    if (chunk.empty()) return Outcome::kGoOn;
    // Needles that start in the last bytes fed and end in this chunk.
    if (!seam.empty()) {
      std::vector<std::uint8_t> joined(seam);
      joined.insert(joined.end(), chunk.begin(),
                    chunk.begin() + static_cast<std::ptrdiff_t>(std::min(chunk.size(), kSeamSize)));
      if (!TakeAll(joined, fed - seam.size(), seam.size(), seam.size(), chunk, piece)) {
        return Outcome::kStartAgain;
      }
    }
    if (!TakeAll(chunk, fed, 0, chunk.size(), chunk, piece)) return Outcome::kStartAgain;
    // The open piece's bytes, while it fits.
    if (holding) {
      const auto open = static_cast<std::uint64_t>(cutter.open_begin());
      const std::size_t from = open > fed ? static_cast<std::size_t>(open - fed) : 0;
      // A piece's end is known only once the magic after it is whole, which may be a seam's
      // bytes later.
      if (held.size() + (chunk.size() - from) > options.most_held + kSeamSize) {
        holding = false;
        std::vector<std::uint8_t>().swap(held);
      } else {
        held.insert(held.end(), chunk.begin() + static_cast<std::ptrdiff_t>(from), chunk.end());
      }
    }
    if (chunk.size() >= kSeamSize) {
      seam.assign(chunk.end() - kSeamSize, chunk.end());
    } else {
      seam.insert(seam.end(), chunk.begin(), chunk.end());
      if (seam.size() > kSeamSize) seam.erase(seam.begin(), seam.end() - kSeamSize);
    }
    fed += chunk.size();
    return Outcome::kGoOn;
  }
};

VAGScan::VAGScan(const Options& options) : state_(std::make_unique<State>(options)) {}
VAGScan::VAGScan(VAGScan&&) noexcept = default;
VAGScan& VAGScan::operator=(VAGScan&&) noexcept = default;
VAGScan::~VAGScan() = default;

Result<VAGScan::Outcome> VAGScan::Feed(ByteView chunk, const PieceSink& piece) {
  return CatchAllocationFailure([&]() -> Result<Outcome> { return state_->Feed(chunk, piece); });
}

Status VAGScan::End(const PieceSink& piece) {
  return CatchAllocationFailure([&]() -> Status {
    State& state = *state_;
    if (const std::optional<PieceCutter::Piece> last =
            state.cutter.End(static_cast<std::int64_t>(state.fed))) {
      state.Hand(*last, ByteView{}, piece);
    }
    return {};
  });
}

bool VAGScan::stereo() const { return state_->stereo.value_or(false); }

bool VAGScan::CutsFor(std::int8_t game) const {
  return state_->magic.empty() || state_->magic == ProfileOf(game).separator;
}

std::int8_t VAGScan::GuessGame(std::size_t dictionary_size) const {
  const State& state = *state_;
  const bool little = state.magic == kLittleEndianMagic;
  const std::int64_t first = state.first_magic;
  return GuessGameOf(little ? kNotFound : first, little ? first : kNotFound, dictionary_size,
                     [&](std::size_t most) {
                       // The bytes before the first magic are a piece of their own.
                       const std::uint64_t pieces = state.magics + (first > 0 ? 1 : 0);
                       return static_cast<std::size_t>(std::min<std::uint64_t>(pieces, most));
                     });
}

Result<std::vector<VAGPiece>> VAGScan::Name(std::optional<ByteView> vagDict, std::int8_t game,
                                            const LineSink& progress) const {
  const State& state = *state_;
  if (!CutsFor(game)) {
    return Error("the archive was scanned for " + std::string(state.magic) + ", not for " +
                 std::string(ProfileOf(game).separator));
  }
  return CatchAllocationFailure([&]() -> Result<std::vector<VAGPiece>> {
    PieceNamer namer(vagDict, game, stereo());
    std::vector<VAGPiece> pieces;
    pieces.reserve(state.begins.size());
    for (std::size_t k = 0; k < state.begins.size(); ++k) {
      Result<std::string> name = namer.Next(progress);
      if (!name) return std::move(name).error();
      const std::uint64_t end = k + 1 < state.begins.size() ? state.begins[k + 1] : state.fed;
      pieces.push_back({std::move(*name), state.begins[k], end - state.begins[k]});
    }
    return pieces;
  });
}

}  // namespace tonecrate
