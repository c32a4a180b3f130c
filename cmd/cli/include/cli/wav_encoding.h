// A WAV file's bytes encoded as a VAG file, as wav2vag and wadpatch both encode one: for an
// archive's game, or to take the place of a sound of the archive.
#ifndef CLI_WAV_ENCODING_H_
#define CLI_WAV_ENCODING_H_

#include <optional>
#include <string_view>

#include "tonecrate/bytes.h"
#include "tonecrate/encode.h"
#include "tonecrate/result.h"
#include "tonecrate/sound.h"

namespace cli {

struct WavEncoding {
  unsigned quality = tonecrate::kDefaultEncoderQuality;
  // The loop asked for in place of the WAV file's; `no_loop` makes none at all.
  std::optional<tonecrate::SoundInfo::Loop> loop;
  bool no_loop = false;
  // The sound taken the place of, whose byte order, rate, channels, loop (where the WAV file
  // has none) and name the VAG file has; or null, and then `byte_order` and `name`.
  const tonecrate::SoundSlot* slot = nullptr;
  tonecrate::ByteOrder byte_order = tonecrate::ByteOrder::kBigEndian;
  std::string_view name;
};

// Fails with what keeps the WAV file from being encoded: the reader's message, more channels
// than a VAG file holds, a sound that does not fit the slot.
tonecrate::Result<tonecrate::EncodedVAG> EncodeWavFile(tonecrate::ByteView wav,
                                                       const WavEncoding& encoding);

}  // namespace cli

#endif  // CLI_WAV_ENCODING_H_
