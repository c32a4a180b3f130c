// The wav2vag program, from its arguments to its exit status.
#ifndef WAV2VAG_PROGRAM_H_
#define WAV2VAG_PROGRAM_H_

#include <span>
#include <string>

#include "platform/system.h"

namespace wav2vag {

// Converts every file named in `arguments` (the program's own name excluded), goes on after a
// file that fails, and returns the exit status: 0 when every file was converted, 1 when any
// failed (or standard output could not be written), 2 for a usage error.
int RunProgram(std::span<const std::string> arguments, const platform::System& system);

}  // namespace wav2vag

#endif  // WAV2VAG_PROGRAM_H_
