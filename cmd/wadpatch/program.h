// The wadpatch program, from its arguments to its exit status.
#ifndef WADPATCH_PROGRAM_H_
#define WADPATCH_PROGRAM_H_

#include <span>
#include <string>

#include "platform/system.h"

namespace wadpatch {

// Replaces the sounds that `arguments` (the program's own name excluded) name, and returns the
// exit status: 0 when the archive was patched, 1 when anything was refused or failed (nothing
// is written then), 2 for a usage error.
int RunProgram(std::span<const std::string> arguments, const platform::System& system);

}  // namespace wadpatch

#endif  // WADPATCH_PROGRAM_H_
