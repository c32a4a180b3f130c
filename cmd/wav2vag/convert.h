// One WAV file's conversion into a VAG file: read it, encode it, and stage the VAG file or
// hold it for standard output.
#ifndef WAV2VAG_CONVERT_H_
#define WAV2VAG_CONVERT_H_

#include "cli/batch.h"
#include "cli/console.h"
#include "command_line.h"
#include "platform/system.h"
#include "tonecrate/result.h"

namespace wav2vag {

// Encoded for `slot` where it is not null (--like), the game's byte order otherwise. The error is
// the file's message, without the file's name.
tonecrate::Result<cli::BatchConverted, tonecrate::Error> Convert(const platform::System& system,
                                                                 const Options& options,
                                                                 const tonecrate::SoundSlot* slot,
                                                                 const cli::BatchJob& job);

}  // namespace wav2vag

#endif  // WAV2VAG_CONVERT_H_
