/*
 * Cuts an archive held in memory into its pieces and names each one, from the dictionary or by a
 * running number. The public parse functions end in ParseIndexedOrThrow: CutPieces draws header
 * positions from the HeaderIndex and passes the bounds of each piece to a callback, which asks
 * PieceNamer for the name and stores the entry. The naming relies on that order, because
 * PieceNamer counts its calls. Running out of memory inside a parse becomes an error result at the
 * CatchAllocationFailure wrappers.
 */
#include "tonecrate/vag.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "allocation.h"
#include "header_index.h"
#include "search.h"
#include "vag_format.h"
#include "vag_internal.h"

namespace tonecrate {
namespace {

// The names of the whole records in `vagDict`, in file order; a trailing partial record is
// ignored. The views borrow the dictionary buffer.
std::vector<std::string_view> processVAGDict(ByteView vagDict, std::int8_t game) {
  std::vector<std::string_view> names(DictionaryRecordCount(vagDict, game));
  for (std::size_t k = 0; k < names.size(); ++k) names[k] = DictionaryName(vagDict, game, k);
  return names;
}

// The scan itself, over the headers found; its containers throw where memory runs out.
Result<std::vector<VAGEntry>> ParseIndexedOrThrow(HeaderIndex& headers, ByteView vagWAD,
                                                  std::optional<ByteView> vagDict, std::int8_t game,
                                                  const LineSink& progress) {
  PieceNamer namer(vagDict, game, headers.stereo());
  std::vector<VAGEntry> entries;
  // A failed name is returned to CutPieces as an error, not thrown. Any error CutPieces reports
  // ends the parse, and the entries gathered so far are dropped.
  auto emit = [&](std::int64_t begin, std::int64_t end) -> Status {
    Result<std::string> name = namer.Next(progress);
    if (!name) return std::move(name).error();
    // `end` is exclusive, so a piece from 100 to 148 is 48 bytes long.
    entries.push_back({std::move(*name), vagWAD.subspan(static_cast<std::size_t>(begin),
                                                        static_cast<std::size_t>(end - begin))});
    return {};
  };
  if (Status cut = CutPieces(
          static_cast<std::int64_t>(vagWAD.size()), headers.stereo(),
          [&](std::uint64_t from) { return headers.Next(from); }, emit);
      !cut) {
    return std::move(cut).error();
  }
  return entries;
}

}  // namespace

// Dictionary names are used only if the game's profile allows them and a dictionary was given;
// otherwise pieces are numbered.
PieceNamer::PieceNamer(std::optional<ByteView> vagDict, std::int8_t game, bool stereo)
    : use_dictionary_names_(ProfileOf(game).dictionary_names && vagDict.has_value()),
      // Read for every game, as the program reads the dictionary file for every game.
      names_(processVAGDict(vagDict.value_or(ByteView{}), game)),
      audio_type_(stereo ? "stereo" : "mono") {}

// Must be called once per piece, in file order, since `count_` is both the dictionary index and
// the base of the number. Surplus dictionary records are no error, but with two records the third
// call fails. Numbered names start at 1.
Result<std::string> PieceNamer::Next(const LineSink& progress) {
  std::string outname;
  if (use_dictionary_names_) {
    if (count_ >= names_.size()) return Error("file count exceeds number of entries in VAG dict");
    outname = names_[count_];
  } else {
    outname = std::to_string(count_ + 1);
  }
  ++count_;
  // The line is built in a member that the next call overwrites, so a sink that keeps the text
  // must copy it. The first unnamed mono piece gives "mono file named 1 found".
  line_.assign(audio_type_).append(" file named ").append(outname).append(" found\n");
  if (progress) progress(line_);
  return outname;
}

void WriteLineToStandardOutput(std::string_view line) {
  // Written by length, because a string_view need not end in a null character.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

unsigned DefaultScanThreads() {
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
  // thread.
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxScanThreads);
}

Result<std::vector<VAGEntry>> ParseVAG(ByteView vagWAD, std::optional<ByteView> vagDict,
                                       std::int8_t game, const LineSink& progress,
                                       unsigned threads) {
  return ParseVAGWithPlan(vagWAD, vagDict, game, progress,
                          ScanPlan{std::clamp(threads, 1u, kMaxScanThreads), kMinScanRangeSize});
}

Result<std::vector<VAGEntry>> ParseVAGWithPlan(ByteView vagWAD, std::optional<ByteView> vagDict,
                                               std::int8_t game, const LineSink& progress,
                                               const ScanPlan& plan) {
  return CatchAllocationFailure([&]() -> Result<std::vector<VAGEntry>> {
    HeaderIndex headers(vagWAD, ProfileOf(game).separator, plan);
    // The index reports an unfinished scan through complete(), so this has to be asked before any
    // header is drawn from it.
    if (!headers.complete()) return OutOfMemoryError();
    return ParseIndexedOrThrow(headers, vagWAD, vagDict, game, progress);
  });
}

// Runs the same parse over an index the caller has built. The index must come from the same bytes
// as `vagWAD`, since its positions are used to cut that view.
Result<std::vector<VAGEntry>> ParseVAGWithIndex(HeaderIndex& headers, ByteView vagWAD,
                                                std::optional<ByteView> vagDict, std::int8_t game,
                                                const LineSink& progress) {
  return CatchAllocationFailure(
      [&] { return ParseIndexedOrThrow(headers, vagWAD, vagDict, game, progress); });
}

}  // namespace tonecrate
