/*
 * Finds the archive entry a replacement is meant for and makes the VAG file that takes its place.
 * FindEntry gives an index from 0; PrepareFile takes the bytes of the entry being replaced, draws
 * a sound slot from them and fits the new file to that slot. ReplacementBound limits what is read
 * from a stream, and tells the kinds of file apart by the same KindOfFile that PrepareFile
 * branches on.
 */
#include "replacement.h"

#include <string>
#include <utility>

#include "cli/batch.h"
#include "cli/quote.h"
#include "cli/replacement.h"
#include "cli/report.h"
#include "cli/wav_encoding.h"
#include "tonecrate/encode.h"
#include "tonecrate/format.h"
#include "tonecrate/game.h"
#include "tonecrate/repack.h"
#include "tonecrate/sound.h"

namespace wadpatch {

using tonecrate::Error;
using tonecrate::Result;

Result<std::size_t> FindEntry(const std::vector<tonecrate::VAGEntry>& entries,
                              std::string_view name) {
  // A leading # settles that a number is meant: nothing falls through to the search by name, so an
  // entry whose own name starts with # is reached by its number. "#3" gives index 2; "#0", "#x"
  // and a number past the last entry share one error.
  if (name.starts_with('#')) {
    std::size_t number = 0;
    if (cli::ReadWholeNumber(name.substr(1), number) && number >= 1 && number <= entries.size()) {
      return number - 1;
    }
    return Error("the archive has no entry " + std::string(name) + ": it holds " +
                 std::to_string(entries.size()));
  }
  // Padding on either side counts for nothing: "SWEEP " names "SWEEP\0\0\0".
  std::vector<std::size_t> found;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (tonecrate::UnpaddedName(entries[k].Name) == tonecrate::UnpaddedName(name)) {
      found.push_back(k);
    }
  }
  if (found.empty()) return Error("the archive has no entry named " + cli::Quote(name));
  if (found.size() > 1) {
    std::string numbers;
    // Matches at indexes 0, 4 and 6 are listed as "#1, #5 and #7".
    for (std::size_t k = 0; k < found.size(); ++k) {
      numbers += (k == 0                  ? ""
                  : k + 1 == found.size() ? " and "
                                          : ", ") +
                 std::string("#").append(std::to_string(found[k] + 1));
    }
    return Error(cli::Quote(name) + " names entries " + numbers + ": say which, with #N");
  }
  return found.front();
}

cli::StreamBound ReplacementBound() {
  const cli::StreamBound vag = cli::VagFileBound();
  return {[vag](tonecrate::ByteView read) -> std::optional<std::uint64_t> {
    // The kind is told from the first four bytes, so with fewer no extent can be given yet.
    if (read.size() < 4) return std::nullopt;
    switch (tonecrate::KindOfFile(read)) {
      case tonecrate::FileKind::kVAG:
        return vag.extent(read);
      case tonecrate::FileKind::kWAV:
        return std::nullopt;
      case tonecrate::FileKind::kOther:
        break;
    }
    return 4;
  }};
}

Result<PreparedFile> PrepareFile(tonecrate::ByteView file, tonecrate::ByteView replaced,
                                 std::int8_t game, const EncodingChoices& choices) {
  // The slot comes first because both branches below need it: an entry that yields none fails
  // whatever the new file is.
  Result<tonecrate::SoundSlot> slot = cli::SlotToReplace(replaced, game);
  if (!slot) return std::move(slot).error();
  const tonecrate::FileKind kind = tonecrate::KindOfFile(file);
  if (kind == tonecrate::FileKind::kWAV) {
    Result<cli::VAGFromWav> encoded = cli::EncodeVAGFromWavFile(
        file,
        {.quality = choices.quality,
         .loop = choices.loop,
         .no_loop = choices.no_loop,
         .crossfade = choices.crossfade,
         .slot = &*slot,
         .byte_order = slot->byte_order,
         .name = {},
         .threads = 2},
        cli::TimedProgress(choices.show_progress, choices.progress_name, slot->info.sample_rate));
    if (!encoded) return std::move(encoded).error();
    // A sound cut short goes into the archive no more than a VAG file cut short does.
    if (encoded->cut_short)
      return Error("the file's " + cli::DescribeCutShort(*encoded->cut_short));
    return PreparedFile{std::move(encoded->vag.file), true, encoded->found_loop};
  }
  if (kind != tonecrate::FileKind::kVAG) {
    return Error("not a WAV or VAG file: it starts with neither RIFF nor VAGp nor pGAV");
  }
  Result<std::vector<std::uint8_t>> prepared = cli::PrepareVagFile(file, *slot);
  if (!prepared) return std::move(prepared).error();
  return PreparedFile{std::move(prepared).value(), false, std::nullopt};
}

}  // namespace wadpatch
