#include "tonecrate/patch.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "allocation.h"
#include "header_index.h"
#include "search.h"
#include "vag_format.h"
#include "vag_internal.h"

namespace tonecrate {
namespace {

struct Piece {
  std::uint64_t begin = 0;
  std::uint64_t size = 0;
};

PatchRefusal Refusal(std::size_t entry, std::string message) {
  return {entry, Error(std::move(message))};
}

// "#3": the entry as wadpatch takes it, numbered from 1. (Appended, since GCC 12 warns wrongly
// of "#" + a string at -O3.)
std::string Entry(std::size_t entry) { return std::string("#").append(std::to_string(entry + 1)); }

// The archive a plan describes, scanned as ParseVAG scans one without being put together: the
// ranges of the old archive through the old archive's own index of headers and layout words,
// each new file through an index of its own, and the few bytes either side of each seam
// together.
class PlannedArchive {
 public:
  PlannedArchive(ByteView wad, HeaderIndex& old, const std::vector<PatchRange>& ranges,
                 std::string_view magic)
      : wad_(wad), old_(old), magic_(magic) {
    std::uint64_t at = 0;
    for (const PatchRange& range : ranges) {
      Segment segment{at, range.size, nullptr, range.offset, nullptr};
      if (range.kind == PatchRange::Kind::kCopy) segment.bytes = wad.data() + range.offset;
      if (range.kind == PatchRange::Kind::kWrite) {
        segment.bytes = range.bytes.data();
        segment.index = std::make_unique<HeaderIndex>(range.bytes, magic, ScanPlan{});
        if (!segment.index->complete()) throw std::bad_alloc();
      }
      segments_.push_back(std::move(segment));
      at += range.size;
    }
    size_ = at;
  }

  std::uint64_t size() const { return size_; }

  // The first layout word: where it stands, and whether it is "Stereo".
  SearchHit FirstLayoutWord() const {
    for (std::size_t s = 0; s < segments_.size(); ++s) {
      const Segment& segment = segments_[s];
      if (segment.bytes == nullptr) continue;
      SearchHit inside;
      if (segment.index != nullptr) {
        if (segment.index->first_word() != kNotFound) {
          inside = {static_cast<std::int64_t>(segment.begin) + segment.index->first_word(),
                    segment.index->stereo() ? 0 : 1};
        }
      } else if (old_.first_word() != kNotFound) {
        // A range of the old archive: its first word is the archive's where the range holds
        // that; a range after it (the piece holding it was replaced) is searched.
        const auto word = static_cast<std::uint64_t>(old_.first_word());
        SearchHit found{old_.first_word(), old_.stereo() ? 0 : 1};
        if (word < segment.source) {
          found = FindFirstOf(wad_.first(static_cast<std::size_t>(segment.source + segment.size)),
                              segment.source, kLayoutWords);
        }
        if (found.offset != kNotFound &&
            static_cast<std::uint64_t>(found.offset) < segment.source + segment.size) {
          inside = {static_cast<std::int64_t>(segment.begin) + found.offset -
                        static_cast<std::int64_t>(segment.source),
                    found.which};
        }
      }
      const SearchHit across = AcrossSeam(s, segment.begin, kLayoutWords);
      if (const SearchHit first = Earlier(inside, across); first.offset != kNotFound) return first;
    }
    return {};
  }

  // The first magic at or after `from`; calls come with `from` increasing.
  std::int64_t NextMagic(std::uint64_t from) {
    const std::string_view needles[] = {magic()};
    for (std::size_t s = SegmentAt(from); s < segments_.size(); ++s) {
      Segment& segment = segments_[s];
      if (segment.bytes == nullptr) continue;
      const std::uint64_t local = from > segment.begin ? from - segment.begin : 0;
      SearchHit inside;
      if (segment.index != nullptr) {
        if (const std::int64_t at = segment.index->Next(local); at != kNotFound) {
          inside = {static_cast<std::int64_t>(segment.begin) + at, 0};
        }
      } else if (const std::int64_t at = old_.Next(segment.source + local);
                 at != kNotFound &&
                 static_cast<std::uint64_t>(at) < segment.source + segment.size) {
        inside = {static_cast<std::int64_t>(segment.begin) + at -
                      static_cast<std::int64_t>(segment.source),
                  0};
      }
      const SearchHit across = AcrossSeam(s, std::max(from, segment.begin), needles);
      if (const SearchHit first = Earlier(inside, across); first.offset != kNotFound) {
        return first.offset;
      }
    }
    return kNotFound;
  }

  // The stretch that holds `offset`, as an index of the ranges, and where in it.
  std::optional<std::size_t> RangeAt(std::uint64_t offset, std::uint64_t& within) const {
    const std::size_t s = SegmentAt(offset);
    if (s >= segments_.size()) return std::nullopt;
    within = offset - segments_[s].begin;
    return s;
  }

 private:
  struct Segment {
    std::uint64_t begin = 0;
    std::uint64_t size = 0;
    const std::uint8_t* bytes = nullptr;  // null for zeros, which no needle holds
    std::uint64_t source = 0;             // a range of the old archive: where it lies there
    std::unique_ptr<HeaderIndex> index;   // a new file's
  };

  std::string_view magic() const { return magic_; }

  static SearchHit Earlier(const SearchHit& a, const SearchHit& b) {
    if (a.offset == kNotFound) return b;
    if (b.offset == kNotFound || a.offset <= b.offset) return a;
    return b;
  }

  std::size_t SegmentAt(std::uint64_t offset) const {
    const auto after = std::upper_bound(
        segments_.begin(), segments_.end(), offset,
        [](std::uint64_t at, const Segment& segment) { return at < segment.begin; });
    return after == segments_.begin() ? 0 : static_cast<std::size_t>(after - segments_.begin() - 1);
  }

  // A needle that starts in segment `s`, at or after `from`, and ends beyond it.
  SearchHit AcrossSeam(std::size_t s, std::uint64_t from,
                       std::span<const std::string_view> needles) const {
    const Segment& segment = segments_[s];
    const std::uint64_t seam = segment.begin + segment.size;
    const std::uint64_t start =
        std::max(from, seam > kLongestScanWord ? seam - kLongestScanWord + 1 : 0);
    if (start >= seam) return {};
    // The bytes before the seam from `start`, and as many after it as a needle can reach.
    std::array<char, 2 * kLongestScanWord> window{};
    std::size_t length = 0;
    for (std::uint64_t at = start; at < seam; ++at) {
      window[length++] = static_cast<char>(segment.bytes[at - segment.begin]);
    }
    const std::size_t before = length;
    for (std::size_t t = s + 1; t < segments_.size() && length < before + kLongestScanWord - 1;
         ++t) {
      if (segments_[t].bytes == nullptr) break;
      for (std::uint64_t k = 0; k < segments_[t].size && length < before + kLongestScanWord - 1;
           ++k) {
        window[length++] = static_cast<char>(segments_[t].bytes[k]);
      }
    }
    const std::string_view text(window.data(), length);
    SearchHit best;
    for (std::size_t n = 0; n < needles.size(); ++n) {
      for (std::size_t at = text.find(needles[n]); at < before;
           at = text.find(needles[n], at + 1)) {
        if (at + needles[n].size() <= before) continue;  // wholly inside: the index has it
        best = Earlier(best, {static_cast<std::int64_t>(start + at), static_cast<int>(n)});
        break;
      }
    }
    return best;
  }

  ByteView wad_;
  HeaderIndex& old_;
  std::string_view magic_;
  std::vector<Segment> segments_;
  std::uint64_t size_ = 0;
};

// Every unit and byte order in which every record's field holds its piece's offset, the
// likeliest first.
std::vector<OffsetFields> FindOffsetReadings(ByteView dict, std::int8_t game,
                                             const std::vector<Piece>& pieces) {
  std::vector<OffsetFields> readings;
  if (DictionaryRecordCount(dict, game) < pieces.size()) return readings;
  for (const std::uint32_t unit : kOffsetUnits) {
    for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
      const bool explained = std::all_of(pieces.begin(), pieces.end(), [&](const Piece& piece) {
        const std::size_t k = static_cast<std::size_t>(&piece - pieces.data());
        return piece.begin % unit == 0 &&
               DictionaryField(dict, game, k, order) == piece.begin / unit;
      });
      if (explained) readings.push_back({unit, order});
    }
  }
  return readings;
}

// "4096-byte units, little-endian".
std::string Described(const OffsetFields& fields) {
  return (fields.unit == 1 ? std::string("bytes") : std::to_string(fields.unit) + "-byte units") +
         (fields.order == ByteOrder::kLittleEndian ? ", little-endian" : ", big-endian");
}

std::string Described(const std::vector<OffsetFields>& readings) {
  std::string text;
  for (std::size_t k = 0; k < readings.size(); ++k) {
    text += (k == 0 ? "" : k + 1 == readings.size() ? " and " : ", ") + Described(readings[k]);
  }
  return text;
}

// How the fields are read: the reading given, where it explains them; else the games' own
// 2048-byte little-endian sectors, where they do; else the one reading that does. Nothing where
// none does, or several do and none was given, and then `why` says so.
std::optional<OffsetFields> ChooseFields(const std::vector<OffsetFields>& readings,
                                         const std::optional<OffsetFields>& given,
                                         std::string& why) {
  const auto explains = [&](const OffsetFields& fields) {
    return std::find(readings.begin(), readings.end(), fields) != readings.end();
  };
  if (given) {
    if (explains(*given)) return given;
    why = "the dictionary's fields are not offsets in " + Described(*given) + " (" +
          (readings.empty() ? "no unit explains every record"
                            : "they are in " + Described(readings)) +
          ")";
    return std::nullopt;
  }
  if (const OffsetFields sectors{2048, ByteOrder::kLittleEndian}; explains(sectors)) return sectors;
  if (readings.size() == 1) return readings.front();
  why = readings.empty()
            ? "the dictionary's fields do not tell where pieces lie (no unit explains every record)"
            : "the dictionary's fields tell where pieces lie in more than one way (in " +
                  Described(readings) + "), which would rewrite them differently";
  return std::nullopt;
}

// The archive being patched, as the plan reads it: its pieces as ParseVAG cuts them, and its
// layout.
struct OldArchive {
  ByteView wad;
  ByteView dict;
  std::int8_t game = 1;
  std::string_view magic;
  bool stereo = false;
  std::vector<Piece> pieces;
};

using Refused = Result<void, PatchRefusal>;

// The archive's pieces, cut from the headers `old` found.
Refused ReadPieces(HeaderIndex& old, OldArchive& archive) {
  const Result<std::vector<VAGEntry>> entries =
      ParseVAGWithIndex(old, archive.wad, archive.dict, archive.game, {});
  if (!entries) {
    return PatchRefusal{std::nullopt, Error::Wrap("failed to parse VAG file: ", entries.error())};
  }
  if (entries->empty()) return PatchRefusal{std::nullopt, Error("the archive holds no VAG file")};
  for (const VAGEntry& entry : *entries) {
    archive.pieces.push_back(
        {static_cast<std::uint64_t>(entry.Data.data() - archive.wad.data()), entry.Data.size()});
  }
  return {};
}

// The replacements by entry, each checked on its own: an entry there is, replaced once, by a
// file of the game's magic that holds none where the scan would see it.
Result<std::vector<const Replacement*>, PatchRefusal> CheckReplacements(
    const OldArchive& archive, std::span<const Replacement> replacements) {
  const std::size_t count = archive.pieces.size();
  std::vector<const Replacement*> by_entry(count, nullptr);
  const std::string_view magic = archive.magic;
  for (const Replacement& replacement : replacements) {
    if (replacement.entry >= count) {
      return Refusal(
          replacement.entry,
          Entry(replacement.entry) + " is no entry: the archive holds " + std::to_string(count));
    }
    if (by_entry[replacement.entry] != nullptr) {
      return Refusal(replacement.entry, Entry(replacement.entry) + " is replaced twice");
    }
    by_entry[replacement.entry] = &replacement;
    const ByteView file = replacement.file;
    if (file.size() < kHeaderSize ||
        !std::equal(magic.begin(), magic.end(), reinterpret_cast<const char*>(file.data()))) {
      return Refusal(replacement.entry, "the new file does not start with " + std::string(magic) +
                                            ", the header magic of the archive's game");
    }
    // A stereo archive's scan passes over the interleave block after each header.
    const std::uint64_t first_seen = archive.stereo ? kMagicSize + kStereoBlockSize : 1;
    if (const std::int64_t at = FindFirst(file, first_seen, magic); at != kNotFound) {
      return Refusal(replacement.entry, "the new file holds " + std::string(magic) + " at byte " +
                                            std::to_string(at) +
                                            ", where a scan of the archive would take it for a "
                                            "header");
    }
  }
  return by_entry;
}

// The new archive laid out: where each piece begins in it, and how the dictionary's fields read
// where a slot had to grow.
struct Layout {
  PatchPlan plan;
  std::vector<std::uint64_t> new_begins;
  std::optional<OffsetFields> fields;
};

// Every piece in order: as it was, or its replacement in its slot, grown where it must be and
// may be.
Result<Layout, PatchRefusal> LayOut(const OldArchive& archive,
                                    std::span<const Replacement> replacements,
                                    const std::vector<const Replacement*>& by_entry,
                                    const std::optional<OffsetFields>& given_fields) {
  const std::vector<Piece>& pieces = archive.pieces;
  Layout layout;
  PatchPlan& plan = layout.plan;
  std::vector<OffsetFields> readings;
  std::string unread_fields;  // why the fields cannot be read, once they were looked for
  bool fields_looked_for = false;
  const auto look_for_fields = [&] {
    if (fields_looked_for) return;
    readings = FindOffsetReadings(archive.dict, archive.game, pieces);
    layout.fields = ChooseFields(readings, given_fields, unread_fields);
    fields_looked_for = true;
  };
  const auto add = [&plan](PatchRange range) {
    if (range.size == 0) return;
    PatchRange* last = plan.ranges.empty() ? nullptr : &plan.ranges.back();
    if (last != nullptr && last->kind == range.kind && range.kind != PatchRange::Kind::kWrite &&
        (range.kind == PatchRange::Kind::kZeros || last->offset + last->size == range.offset)) {
      last->size += range.size;
      return;
    }
    plan.ranges.push_back(range);
  };
  std::uint64_t at = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    layout.new_begins.push_back(at);
    const Piece& piece = pieces[k];
    const Replacement* replacement = by_entry[k];
    if (replacement == nullptr) {
      add({PatchRange::Kind::kCopy, piece.begin, piece.size, {}});
      at += piece.size;
      continue;
    }
    const std::uint64_t needed = replacement->file.size();
    std::uint64_t slot = piece.size;
    if (needed > slot) {
      look_for_fields();
      const std::optional<OffsetFields>& fields = layout.fields;
      // The last piece runs to the end: nothing comes after it to move, and it grows to a whole
      // number of the fields' units where they have one.
      if (k + 1 == pieces.size()) {
        slot = fields ? (needed + fields->unit - 1) / fields->unit * fields->unit : needed;
      } else if (!fields) {
        PatchRefusal refused =
            Refusal(k, "the new file needs " + std::to_string(needed) + " bytes and its slot " +
                           "holds " + std::to_string(slot) +
                           ": growing it would move the pieces after it, and " + unread_fields +
                           "; a file of at most " + std::to_string(slot) + " bytes fits in place");
        if (readings.size() > 1 && !given_fields) refused.readings = readings;
        return refused;
      } else {
        slot = (needed + fields->unit - 1) / fields->unit * fields->unit;
      }
    }
    add({PatchRange::Kind::kWrite, 0, needed, replacement->file,
         static_cast<std::size_t>(replacement - replacements.data())});
    add({PatchRange::Kind::kZeros, 0, slot - needed, {}});
    plan.placed.push_back({k, at, slot, piece.size});
    at += slot;
  }
  plan.size = at;
  return layout;
}

// Pieces that moved have their fields rewritten, in the new dictionary.
Refused RewriteFields(const OldArchive& archive, Layout& layout) {
  PatchPlan& plan = layout.plan;
  for (std::size_t k = 0; k < archive.pieces.size(); ++k) {
    if (layout.new_begins[k] == archive.pieces[k].begin) continue;
    const OffsetFields& fields = *layout.fields;
    const std::uint64_t field = layout.new_begins[k] / fields.unit;
    if (field > 0xFFFFFFFFu) {
      return PatchRefusal{std::nullopt, Error("the patched archive is too large for the "
                                              "dictionary's 32-bit fields")};
    }
    if (!plan.dictionary) plan.dictionary.emplace(archive.dict.begin(), archive.dict.end());
    SetDictionaryField(*plan.dictionary, archive.game, k, static_cast<std::uint32_t>(field),
                       fields.order);
    plan.offsets = fields;
  }
  return {};
}

// The piece that holds byte `at` of an archive whose pieces begin at `begins`.
std::size_t PieceHolding(std::uint64_t at, const std::vector<std::uint64_t>& begins) {
  std::size_t holder = 0;
  while (holder + 1 < begins.size() && begins[holder + 1] <= at) ++holder;
  return holder;
}

// The planned archive has the old one's layout: the word that tells it, where a new file holds
// another first or the file replaced held the one that told it, is refused.
Refused CheckLayout(const OldArchive& archive, const Layout& layout, PlannedArchive& planned) {
  const bool stereo = archive.stereo;
  const SearchHit first_word = planned.FirstLayoutWord();
  const std::string_view word = first_word.which < 0
                                    ? std::string_view{}
                                    : kLayoutWords[static_cast<std::size_t>(first_word.which)];
  if (IsStereoLayout(word) == stereo) return {};
  const PatchPlan& plan = layout.plan;
  std::uint64_t within = 0;
  const std::optional<std::size_t> range =
      first_word.offset == kNotFound
          ? std::nullopt
          : planned.RangeAt(static_cast<std::uint64_t>(first_word.offset), within);
  const std::string layout_name = stereo ? "stereo" : "mono";
  if (range && plan.ranges[*range].kind == PatchRange::Kind::kWrite) {
    const auto placed = std::find_if(plan.placed.begin(), plan.placed.end(), [&](const auto& p) {
      return p.offset == static_cast<std::uint64_t>(first_word.offset) - within;
    });
    return Refusal(placed->entry, "the new file holds " + std::string(word) + " at byte " +
                                      std::to_string(within) + ", which would make the " +
                                      layout_name + " archive read as " +
                                      (stereo ? "mono" : "stereo"));
  }
  // The word that made the layout was in a file replaced.
  const std::int64_t old_word = FindFirstOf(archive.wad, 0, kLayoutWords).offset;
  if (old_word == kNotFound) {
    return PatchRefusal{std::nullopt, Error("the patched archive would read as " +
                                            std::string(stereo ? "mono" : "stereo") +
                                            ", where the archive is " + layout_name)};
  }
  std::vector<std::uint64_t> old_begins;
  for (const Piece& piece : archive.pieces) old_begins.push_back(piece.begin);
  const std::size_t holder = PieceHolding(static_cast<std::uint64_t>(old_word), old_begins);
  return Refusal(holder, "the archive is " + layout_name + " by the word " +
                             std::string(stereo ? kStereoWord : kMonoWord) + " at byte " +
                             std::to_string(static_cast<std::uint64_t>(old_word) -
                                            archive.pieces[holder].begin) +
                             " of the file replaced, which the new file does not keep");
}

// The planned archive cuts into the planned pieces, each where the plan puts it.
Refused CheckPieces(const OldArchive& archive, const Layout& layout, PlannedArchive& planned) {
  const std::vector<std::uint64_t>& new_begins = layout.new_begins;
  std::size_t cut = 0;
  std::optional<std::uint64_t> stray;  // where the cutting first differs from the plan
  const Status scanned = CutPieces(
      static_cast<std::int64_t>(planned.size()), archive.stereo,
      [&](std::uint64_t from) { return planned.NextMagic(from); },
      [&](std::int64_t begin, std::int64_t end) -> Status {
        const std::uint64_t expected_end =
            cut + 1 < new_begins.size() ? new_begins[cut + 1] : planned.size();
        if (cut >= new_begins.size() || static_cast<std::uint64_t>(begin) != new_begins[cut] ||
            static_cast<std::uint64_t>(end) != expected_end) {
          stray = static_cast<std::uint64_t>(
              cut < new_begins.size() && static_cast<std::uint64_t>(begin) == new_begins[cut]
                  ? end
                  : begin);
          return Error("the pieces differ");
        }
        ++cut;
        return {};
      });
  if (scanned && cut == new_begins.size()) return {};
  const std::uint64_t where = stray.value_or(planned.size());
  const std::size_t holder = PieceHolding(where, new_begins);
  return Refusal(holder,
                 "a scan of the patched archive would not cut it as planned: it "
                 "differs at byte " +
                     std::to_string(where - new_begins[holder]) + " of this entry's piece");
}

Result<PatchPlan, PatchRefusal> Plan(ByteView wad, ByteView dict, std::int8_t game,
                                     std::span<const Replacement> replacements, unsigned threads,
                                     const std::optional<OffsetFields>& given_fields) {
  OldArchive archive{wad, dict, game, ProfileOf(game).separator, false, {}};
  // The archive's headers and layout, found once: its pieces are cut from them, and the
  // ranges of it that the patched archive copies are scanned again through them.
  HeaderIndex old(wad, archive.magic,
                  ScanPlan{std::clamp(threads, 1u, kMaxScanThreads), kMinScanRangeSize});
  if (!old.complete()) return PatchRefusal{std::nullopt, OutOfMemoryError()};
  archive.stereo = old.stereo();
  if (Refused read = ReadPieces(old, archive); !read) return std::move(read).error();
  Result<std::vector<const Replacement*>, PatchRefusal> by_entry =
      CheckReplacements(archive, replacements);
  if (!by_entry) return std::move(by_entry).error();
  Result<Layout, PatchRefusal> layout = LayOut(archive, replacements, *by_entry, given_fields);
  if (!layout) return std::move(layout).error();
  if (Refused rewritten = RewriteFields(archive, *layout); !rewritten) {
    return std::move(rewritten).error();
  }
  // The planned archive scanned as ParseVAG scans one: the same layout and the same pieces,
  // where the plan puts them. The names are the dictionary's, whose names the plan never
  // touches, so the same pieces have the same names.
  old.Rewind();
  PlannedArchive planned(wad, old, layout->plan.ranges, archive.magic);
  if (Refused same = CheckLayout(archive, *layout, planned); !same) return std::move(same).error();
  if (Refused same = CheckPieces(archive, *layout, planned); !same) return std::move(same).error();
  return std::move(layout->plan);
}

}  // namespace

Result<PatchPlan, PatchRefusal> PlanPatch(ByteView wad, ByteView dict, std::int8_t game,
                                          std::span<const Replacement> replacements,
                                          unsigned threads,
                                          const std::optional<OffsetFields>& fields) {
  try {
    return Plan(wad, dict, game, replacements, threads, fields);
  } catch (const std::bad_alloc&) {
    return PatchRefusal{std::nullopt, OutOfMemoryError()};
  }
}

}  // namespace tonecrate
