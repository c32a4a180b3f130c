// The vag2wav program, from its arguments to its exit status.
#ifndef VAG2WAV_PROGRAM_H_
#define VAG2WAV_PROGRAM_H_

#include <span>
#include <string>

#include "platform/system.h"

namespace vag2wav {

// Converts every file named in `arguments` (the program's own name excluded), goes on after a
// file that fails, and returns the exit status: 0 when every file was converted, 1 when any
// failed (or standard output could not be written), 2 for a usage error.
int RunProgram(std::span<const std::string> arguments, const platform::System& system);

}  // namespace vag2wav

#endif  // VAG2WAV_PROGRAM_H_
