/*
 * Readies a VAG file to stand in for an existing sound: the old sound yields a slot, and the new
 * file is checked against that slot before its bytes are returned in the slot's byte order.
 */
#include "cli/replacement.h"

#include <optional>
#include <string>
#include <utility>

#include "cli/report.h"
#include "tonecrate/game.h"
#include "tonecrate/sound.h"

namespace cli {

tonecrate::Result<tonecrate::SoundSlot> SlotToReplace(tonecrate::ByteView replaced,
                                                      std::int8_t game) {
  tonecrate::Result<tonecrate::SoundSlot> slot = tonecrate::SlotOf(replaced);
  if (!slot) {
    return tonecrate::Error("the sound it replaces cannot be read: " + slot.error().message());
  }
  // The game's profile decides the byte order, overriding whatever SlotOf put there.
  slot->byte_order = tonecrate::ProfileOf(game).byte_order;
  return slot;
}

tonecrate::Result<std::vector<std::uint8_t>> PrepareVagFile(tonecrate::ByteView file,
                                                            const tonecrate::SoundSlot& slot) {
  const tonecrate::Result<tonecrate::SoundInfo> info = tonecrate::InspectVAG(file);
  if (!info) return info.error();
  // An incomplete file is refused before its fit is checked, as in "the file's data cut short (100
  // of 200 bytes)".
  if (const std::optional<std::string> shortfall = DescribeShortfall(*info)) {
    return tonecrate::Error("the file's " + *shortfall);
  }
  if (tonecrate::Status fits = tonecrate::CheckFitsSlot(info->sample_rate, info->channels, slot);
      !fits) {
    return std::move(fits).error();
  }
  return tonecrate::WithByteOrder(file, slot.byte_order);
}

}  // namespace cli
