// One VAG file's conversion into a WAV file: read and inspect it, then decode it a block at a
// time into a staged WAV file, or onto standard output.
#ifndef VAG2WAV_CONVERT_H_
#define VAG2WAV_CONVERT_H_

#include "cli/batch.h"
#include "cli/console.h"
#include "platform/system.h"
#include "tonecrate/result.h"

namespace vag2wav {

// With describe_only, the file's facts and what a conversion would refuse; with to_stdout, the
// decoding waits for BatchConverted::write_to_stdout. The error is the file's message, without
// the file's name.
tonecrate::Result<cli::BatchConverted, tonecrate::Error> Convert(const platform::System& system,
                                                                 const cli::BatchJob& job);

}  // namespace vag2wav

#endif  // VAG2WAV_CONVERT_H_
