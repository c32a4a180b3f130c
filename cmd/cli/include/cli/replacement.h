// A VAG file made ready to take a sound's place in an archive: what wadpatch and the browser
// page both check of it.
#ifndef CLI_REPLACEMENT_H_
#define CLI_REPLACEMENT_H_

#include <cstdint>
#include <vector>

#include "tonecrate/bytes.h"
#include "tonecrate/encode.h"
#include "tonecrate/result.h"

namespace cli {

// The slot of the entry whose bytes are `replaced`, in the byte order of `game`'s archive; fails
// with "the sound it replaces cannot be read: ...".
tonecrate::Result<tonecrate::SoundSlot> SlotToReplace(tonecrate::ByteView replaced,
                                                      std::int8_t game);

// `file`, a VAG file of either byte order, checked against `slot` (its rate and channels; no
// data cut short) and put into the slot's byte order.
tonecrate::Result<std::vector<std::uint8_t>> PrepareVagFile(tonecrate::ByteView file,
                                                            const tonecrate::SoundSlot& slot);

}  // namespace cli

#endif  // CLI_REPLACEMENT_H_
