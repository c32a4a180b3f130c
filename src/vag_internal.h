// What the library's tests and benchmarks see of the scanner beyond its public header.
#ifndef TONECRATE_VAG_INTERNAL_H_
#define TONECRATE_VAG_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "header_index.h"
#include "search.h"
#include "tonecrate/vag.h"
#include "vag_format.h"

namespace tonecrate {

// More threads than this stop helping: the scan is bound by memory bandwidth by then.
inline constexpr unsigned kMaxScanThreads = 16;
// Each scanning thread takes at least this many bytes.
inline constexpr std::size_t kMinScanRangeSize = std::size_t{4} << 20;

// Where the pieces of an archive begin, told the header magics in order: the one rule by
// which a scan of a whole buffer and a scan a chunk at a time cut an archive. Without a header
// nothing is a piece; the bytes ahead of the first header, if any, are a piece of their own,
// and the last header's piece runs to the end.
class PieceCutter {
 public:
  struct Piece {
    std::int64_t begin = 0;
    std::int64_t end = 0;
  };

  explicit PieceCutter(bool stereo) { SetStereo(stereo); }

  // In a stereo archive every header after the first is looked for past the interleave block
  // that follows the previous header; the first is never skipped.
  void SetStereo(bool stereo) {
    resume_distance_ = static_cast<std::int64_t>(kMagicSize + (stereo ? kStereoBlockSize : 0));
  }

  // Where the next header is looked for: a magic before it lies inside the current piece.
  std::uint64_t resume_at() const {
    return started_ ? static_cast<std::uint64_t>(start_ + resume_distance_) : 0;
  }
  bool started() const { return started_; }
  // Where the piece that is still open begins.
  std::int64_t open_begin() const { return started_ ? start_ : 0; }

  // A header at `at`, at or after resume_at(): the piece it ends, where one does.
  std::optional<Piece> Header(std::int64_t at) {
    const bool first = !started_;
    const Piece ended{start_, at};
    started_ = true;
    start_ = at;
    if (first && at == 0) return std::nullopt;
    return ended;
  }

  // The archive ends at `size`: its last piece, where it has a header.
  std::optional<Piece> End(std::int64_t size) const {
    if (!started_) return std::nullopt;
    return Piece{start_, size};
  }

 private:
  bool started_ = false;
  std::int64_t start_ = 0;
  std::int64_t resume_distance_ = 0;
};

// Cuts an archive of `size` bytes into its pieces, as ParseVAG does: `next(from)` is the first
// header magic at or after `from` (kNotFound for none), `stereo` the archive's layout, and
// `emit(begin, end)` takes each piece in order; its error stops the cutting and is returned.
template <typename Next, typename Emit>
Status CutPieces(std::int64_t size, bool stereo, const Next& next, const Emit& emit) {
  PieceCutter cutter(stereo);
  while (true) {
    const std::int64_t header = next(cutter.resume_at());
    const std::optional<PieceCutter::Piece> piece =
        header == kNotFound ? cutter.End(size) : cutter.Header(header);
    if (piece) {
      if (Status status = emit(piece->begin, piece->end); !status) return status;
    }
    if (header == kNotFound) return {};
  }
}

// Names an archive's pieces in order, as ParseVAG names them, and tells each on `progress`:
// from the dictionary's records where the game takes names, else with running numbers.
class PieceNamer {
 public:
  PieceNamer(std::optional<ByteView> vagDict, std::int8_t game, bool stereo);
  // The next piece's name, its progress line told; fails where the dictionary has no more.
  Result<std::string> Next(const LineSink& progress);

 private:
  bool use_dictionary_names_;
  std::vector<std::string_view> names_;  // borrowed from the dictionary
  std::string_view audio_type_;
  std::size_t count_ = 0;
  std::string line_;
};

// ParseVAG with the spread of its scan given.
Result<std::vector<VAGEntry>> ParseVAGWithPlan(ByteView vagWAD, std::optional<ByteView> vagDict,
                                               std::int8_t game, const LineSink& progress,
                                               const ScanPlan& plan);

// ParseVAG over `headers`, the index of `vagWAD` for the game's magic, read from its first
// header; after headers.Rewind() the caller may read it again.
Result<std::vector<VAGEntry>> ParseVAGWithIndex(HeaderIndex& headers, ByteView vagWAD,
                                                std::optional<ByteView> vagDict, std::int8_t game,
                                                const LineSink& progress);

}  // namespace tonecrate

#endif  // TONECRATE_VAG_INTERNAL_H_
