// Carves arbitrary archives and dictionaries for any game, with the dictionary absent, empty or
// present, and checks the result against a plain re-reading of the cutting rules.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "require.h"
#include "support/archive.h"
#include "tonecrate/vag.h"
#include "vag_internal.h"

namespace {

using tonecrate::ByteView;
using tonecrate::testing::View;

// One piece of the archive as the half-open byte range [begin, end), so a piece's size is end -
// begin and its neighbour begins exactly at end.
struct Cut {
  std::size_t begin;
  std::size_t end;
};

// The pieces, by the rules as they read, one state variable at a time.
std::vector<Cut> ReferenceCuts(std::string_view wad, std::string_view magic, bool stereo) {
  // The position is returned signed so that -1 can stand for "no further magic" and still be
  // compared with the offsets below.
  const auto find = [&](std::size_t from) -> long long {
    if (from > wad.size()) return -1;
    const std::size_t at = wad.find(magic, from);
    return at == std::string_view::npos ? -1 : static_cast<long long>(at);
  };
  std::vector<Cut> cuts;
  long long previousFileStart = 0;
  long long fileStart = 0;
  bool firstTime = true;
  bool skipInterleave = false;
  long long last_header = -1;
  // Each round closes the piece before the magic it finds. In a mono archive of 100 bytes with
  // magics at 10 and 40, the rounds give [0, 10) and [10, 40), the third finds nothing, and the
  // tail [40, 100) is added after the loop. With no magic at all the result is empty.
  while (true) {
    const auto previous = static_cast<std::size_t>(previousFileStart);
    if (firstTime) {
      fileStart = find(previous);
      firstTime = false;
    } else if (skipInterleave) {
      // After a stereo header at 100 the next search starts at 8296, so a magic in between stays
      // inside the piece. A mono search would start at 104.
      fileStart = find(previous + 4 + 8192);
      skipInterleave = false;
    } else {
      fileStart = find(previous + 4);
    }
    // Set again in every round, because the search above clears it: in a stereo archive every
    // search but the first skips ahead.
    if (stereo) skipInterleave = true;
    // The two are equal only when the first magic stands at offset 0, where a cut would be empty.
    // Later searches start at least 4 bytes further on.
    if (fileStart >= 0 && fileStart != previousFileStart) {
      cuts.push_back({previous, static_cast<std::size_t>(fileStart)});
    }
    if (fileStart < 0) break;
    last_header = fileStart;
    previousFileStart = fileStart;
  }
  // The last header's file runs to the end of the archive.
  if (last_header >= 0) cuts.push_back({static_cast<std::size_t>(last_header), wad.size()});
  return cuts;
}

}  // namespace

// One input is carved by a single thread, by several threads and in chunks; the last two are held
// against the first, and the first against ReferenceCuts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // The order of these reads decides what a saved input means, so moving or adding one changes
  // what existing inputs exercise. The archive comes last because it takes all the bytes left.
  const auto game = provider.ConsumeIntegral<std::int8_t>();
  const int dictionary_kind = provider.ConsumeIntegralInRange(0, 2);  // absent, empty, present
  // The scan spread over threads, each range keeping few magics or many.
  const tonecrate::ScanPlan spread{provider.ConsumeIntegralInRange(2u, 9u), 0,
                                   provider.ConsumeIntegralInRange<std::size_t>(1, 64)};
  // The scan fed a chunk at a time, holding pieces up to a size.
  const auto chunk = provider.ConsumeIntegralInRange<std::size_t>(1, 4096);
  const auto most_held = provider.ConsumeIntegralInRange<std::size_t>(0, 20000);
  const std::string dict =
      dictionary_kind == 2 ? provider.ConsumeRandomLengthString(512) : std::string();
  const std::string wad = provider.ConsumeRemainingBytesAsString();

  std::vector<std::string> progress;
  std::optional<ByteView> dict_view;
  // An empty dictionary is still a view, over no bytes, which differs from passing none: with
  // names in use, any piece at all then runs out of them.
  if (dictionary_kind != 0) dict_view = View(dict);
  tonecrate::Result<std::vector<tonecrate::VAGEntry>> result = tonecrate::ParseVAGWithPlan(
      View(wad), dict_view, game, [&](std::string_view line) { progress.emplace_back(line); },
      tonecrate::ScanPlan{1, 0});

  // Several threads carve exactly what one thread carves.
  std::vector<std::string> spread_progress;
  // With no least range size, even a tiny archive is cut into several ranges, and with as few as
  // one magic kept per range the search past the kept ones is reached too.
  const tonecrate::Result<std::vector<tonecrate::VAGEntry>> spread_result =
      tonecrate::ParseVAGWithPlan(
          View(wad), dict_view, game,
          [&](std::string_view line) { spread_progress.emplace_back(line); }, spread);
  Require(spread_progress == progress, "the same progress lines on every thread count");
  Require(spread_result.has_value() == result.has_value(), "the same outcome");
  if (result) {
    Require(spread_result->size() == result->size(), "the same number of entries");
    for (std::size_t k = 0; k < result->size(); ++k) {
      // Both results view the same `wad`, so equal addresses mean equal offsets.
      Require((*spread_result)[k].Name == (*result)[k].Name, "the same names");
      Require((*spread_result)[k].Data.data() == (*result)[k].Data.data() &&
                  (*spread_result)[k].Data.size() == (*result)[k].Data.size(),
              "the same pieces");
    }
  }

  // Fed a chunk at a time, the scan cuts and names the same pieces, started again at most once.
  tonecrate::testing::ChunkedScan fed = tonecrate::testing::ScanInChunks(
      View(wad), {game, std::nullopt, most_held}, chunk,
      [&](std::uint64_t offset, std::uint64_t length, std::optional<ByteView> bytes) {
        // Holds both ways: a longer piece must come without bytes. `most_held` may be several
        // times `chunk`, so a held piece can span many chunks.
        Require(bytes.has_value() == (length <= most_held), "a piece that fits is held");
        Require(!bytes || tonecrate::testing::Text(*bytes) ==
                              std::string_view(wad).substr(static_cast<std::size_t>(offset),
                                                           static_cast<std::size_t>(length)),
                "held bytes are the piece's");
      });
  Require(!fed.told_layout_started_again && fed.starts <= 2, "the scan starts again at most once");
  // Must precede the use of `fed.scan` below, which needs a value.
  Require(fed.scan.has_value(), "every chunk and the end are taken");
  const std::vector<tonecrate::VAGPiece>& handed = fed.handed;
  std::vector<std::string> chunked_progress;
  // Names are given only after the cutting, so running out of them shows up here and not while
  // chunks are fed.
  const auto pieces = fed.scan->Name(
      dict_view, game, [&](std::string_view line) { chunked_progress.emplace_back(line); });
  Require(chunked_progress == progress, "the same progress lines fed in chunks");
  Require(pieces.has_value() == result.has_value(), "the same outcome fed in chunks");
  if (result) {
    // The sizes are checked first because the loop indexes both lists by the entries' count.
    Require(pieces->size() == result->size() && handed.size() == result->size(),
            "the same number of pieces fed in chunks");
    for (std::size_t k = 0; k < result->size(); ++k) {
      const auto begin = static_cast<std::uint64_t>((*result)[k].Data.data() - View(wad).data());
      Require((*pieces)[k].Name == (*result)[k].Name, "the same names fed in chunks");
      Require((*pieces)[k].offset == begin && handed[k].offset == begin &&
                  (*pieces)[k].size == (*result)[k].Data.size() &&
                  handed[k].size == (*result)[k].Data.size(),
              "the same pieces fed in chunks");
    }
  }

  const std::string_view magic = game == 1 ? "VAGp" : "pGAV";
  const std::size_t stereo_at = wad.find("Stereo");
  const std::size_t mono_at = wad.find("Mono");
  // Stereo needs "Stereo" strictly before any "Mono"; an archive with neither word counts as mono.
  const bool stereo =
      stereo_at != std::string::npos && (mono_at == std::string::npos || stereo_at < mono_at);
  const std::vector<Cut> cuts = ReferenceCuts(wad, magic, stereo);

  const std::size_t stride = game == 1 ? 12 : 16;
  // `game` is signed, so negative values use the dictionary as well. Otherwise pieces are numbered
  // from 1.
  const bool named = game <= 2 && dictionary_kind != 0;
  std::vector<std::string> names;
  // A record is 4 skipped bytes and then the name, kept whole with any zero bytes. An incomplete
  // last record is dropped: for game 1, 30 bytes give names from bytes 4 to 11 and 16 to 23, and
  // the last 6 are ignored.
  for (std::size_t i = 0; i + stride <= dict.size(); i += stride)
    names.push_back(dict.substr(i + 4, stride - 4));
  // When named, `k` must be below names.size(); the bound `emitted` and the early return on error
  // keep it so.
  const auto name_of = [&](std::size_t k) { return named ? names[k] : std::to_string(k + 1); };

  const bool dictionary_error = named && cuts.size() > names.size();
  Require(result.has_value() != dictionary_error, "fails exactly when names run out");
  // Lines are reported before the error: three pieces with two names give two lines and then the
  // failure.
  const std::size_t emitted = dictionary_error ? names.size() : cuts.size();
  Require(progress.size() == emitted, "one progress line per named piece");
  for (std::size_t k = 0; k < emitted; ++k) {
    Require(progress[k] ==
                std::string(stereo ? "stereo" : "mono") + " file named " + name_of(k) + " found\n",
            "progress line");
  }
  if (!result) {
    Require(result.error().message() == "file count exceeds number of entries in VAG dict",
            "error message");
    return 0;
  }
  const std::vector<tonecrate::VAGEntry>& entries = *result;
  Require(entries.size() == cuts.size(), "entry count");
  const std::uint8_t* base = View(wad).data();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // Compares addresses, so an entry must view the archive itself; a copy with equal bytes would
    // fail.
    Require(entries[k].Data.data() == base + cuts[k].begin, "entry start");
    Require(entries[k].Data.size() == cuts[k].end - cuts[k].begin, "entry size");
    Require(!entries[k].Data.empty(), "entries are not empty");
    Require(k == 0 || cuts[k].begin == cuts[k - 1].end, "entries are consecutive");
    Require(entries[k].Name == name_of(k), "entry name");
  }
  // Together the entries are the whole archive, or nothing when it holds no magic.
  Require(entries.empty() ? wad.find(magic) == std::string::npos
                          : cuts.front().begin == 0 && cuts.back().end == wad.size(),
          "entries cover the archive");
  return 0;
}
