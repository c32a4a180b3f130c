/*
 * Decides which sound files in a folder belong to which archive entries, and whether such a file
 * still holds its entry's sound. MatchFolder splits each file name into a kind and a bare name,
 * looks the bare name up among the entries' names, and sorts the outcome into matched and
 * unmatched lists. HoldsEntrysSound then takes one file and one entry: VAG files are compared byte
 * for byte, WAV files first against the layout vag2wav writes, block by block, and only if that
 * layout differs by decoding both sides in full. Nothing is kept between calls.
 */
#include "tonecrate/repack.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "allocation.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

namespace tonecrate {
namespace {

// The file's kind and its name without the extension, where it has one of the two.
std::optional<std::pair<SoundFileKind, std::string_view>> SplitSoundFileName(
    std::string_view name) {
  // The comparison is case-sensitive and the name must be longer than the extension, so "A.B.wav"
  // gives "A.B", while ".wav" and "X.WAV" give nothing.
  for (const auto& [kind, extension] : {std::pair{SoundFileKind::kVAG, kVAGFileExtension},
                                        std::pair{SoundFileKind::kWAV, kWAVFileExtension}}) {
    if (name.size() > extension.size() && name.ends_with(extension)) {
      return std::pair{kind, name.substr(0, name.size() - extension.size())};
    }
  }
  return std::nullopt;
}

// Entries are counted from 1 in messages: indices {3, 4} read "#4 and #5", and {0, 1, 2} read "#1,
// #2 and #3".
std::string EntryList(const std::vector<std::size_t>& entries) {
  std::string list;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    list += (k == 0                    ? ""
             : k + 1 == entries.size() ? " and "
                                       : ", ") +
            std::string("#") + std::to_string(entries[k] + 1);
  }
  return list;
}

// Whether `file`, laid out as the WAV file vag2wav writes of `entry` (its size, header and
// trailer), holds the entry's samples, compared a block at a time without the whole sound in
// memory; nothing where it is laid out otherwise.
Result<std::optional<bool>> CompareWithWavFileOf(ByteView file, ByteView entry) {
  Result<VAGDecoder> decoder = VAGDecoder::Open(entry);
  if (!decoder) return std::move(decoder).error();
  Result<WavFraming> framing = FrameWAV(decoder->info());
  const auto part_is = [&](std::uint64_t at, ByteView bytes) {
    return std::equal(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  };
  // The size test has to come before the part_is calls, which read `file` without a bounds check
  // of their own.
  if (!framing || file.size() != framing->size || !part_is(0, framing->header) ||
      !part_is(file.size() - framing->trailer.size(), framing->trailer)) {
    return std::optional<bool>();
  }
  std::uint64_t at = framing->header.size();
  std::vector<std::int16_t> samples(kDecodeBlockFrames * decoder->info().channels);
  std::vector<std::uint8_t> scratch;
  while (true) {
    const Result<std::size_t> frames = decoder->Read(samples);
    if (!frames) return frames.error();
    if (*frames == 0) break;
    const ByteView bytes = WavSampleBytes(
        std::span<const std::int16_t>(samples).first(*frames * decoder->info().channels), scratch);
    // A differing block settles the answer as false; only an empty optional sends the caller on to
    // the full decode.
    if (!part_is(at, bytes)) return std::optional<bool>(false);
    at += bytes.size();
  }
  return std::optional<bool>(true);
}

}  // namespace

std::string_view UnpaddedName(std::string_view name) {
  // The explicit length 2 is needed because the set starts with a NUL, which would otherwise end
  // the literal. "BEEP\0\0" becomes "BEEP", and a name of padding alone becomes empty.
  const std::size_t end = name.find_last_not_of(std::string_view("\0 ", 2));
  return end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1);
}

FolderMatch MatchFolder(std::span<const std::string> entry_names,
                        std::span<const std::string> file_names) {
  // The keys are views into `entry_names`, whose strings must stay unchanged while the map is in
  // use.
  std::map<std::string_view, std::vector<std::size_t>> by_name;
  for (std::size_t k = 0; k < entry_names.size(); ++k) {
    by_name[UnpaddedName(entry_names[k])].push_back(k);
  }
  FolderMatch match;
  for (const std::string& file : file_names) {
    const auto split = SplitSoundFileName(file);
    if (!split) {
      match.unmatched.push_back({file, "is neither NAME.VAGp nor NAME.wav"});
      continue;
    }
    const auto found = by_name.find(UnpaddedName(split->second));
    if (found == by_name.end()) {
      match.unmatched.push_back({file, "names no entry of the archive"});
    } else if (found->second.size() > 1) {
      // A name shared by several entries is reported rather than resolved to one of them.
      match.unmatched.push_back({file, "names entries " + EntryList(found->second)});
    } else {
      match.matched.push_back({file, found->second.front(), split->first});
    }
  }
  std::sort(match.matched.begin(), match.matched.end(), [](const auto& a, const auto& b) {
    return std::pair(a.entry, a.kind) < std::pair(b.entry, b.kind);
  });
  std::sort(match.unmatched.begin(), match.unmatched.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return match;
}

Result<bool> HoldsEntrysSound(ByteView file, SoundFileKind kind, ByteView entry) {
  if (kind == SoundFileKind::kVAG)
    return std::equal(file.begin(), file.end(), entry.begin(), entry.end());
  return CatchAllocationFailure([&]() -> Result<bool> {
    // Mostly a file laid out as vag2wav writes it; else the samples of one written another way.
    Result<std::optional<bool>> laid_out = CompareWithWavFileOf(file, entry);
    if (!laid_out) return std::move(laid_out).error();
    // This tests whether there is an answer, not what it is: a contained false is returned here
    // too.
    if (*laid_out) return **laid_out;
    Result<Sound> own = DecodeVAG(entry);
    if (!own) return std::move(own).error();
    const Result<WavSound> wav = ReadWAV(file);
    // An unreadable or truncated WAV file counts as not holding the sound, whereas an entry that
    // fails to decode is an error.
    if (!wav || wav->cut_short) return false;
    const auto same_loop = [](const std::optional<SoundInfo::Loop>& a,
                              const std::optional<SoundInfo::Loop>& b) {
      // Two absent loops are equal; the `!a` test keeps them from being dereferenced.
      return a.has_value() == b.has_value() && (!a || (a->first == b->first && a->last == b->last));
    };
    return wav->sample_rate == own->sample_rate && wav->channels == own->channels &&
           wav->loop_type == 0 && same_loop(wav->loop, own->loop) && wav->samples == own->samples;
  });
}

}  // namespace tonecrate
