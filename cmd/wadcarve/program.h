// The wadcarve program, from its arguments to its exit status.
#ifndef WADCARVE_PROGRAM_H_
#define WADCARVE_PROGRAM_H_

#include <span>
#include <string>

#include "platform/system.h"

namespace wadcarve {

// Reads `arguments` (the program's own name excluded), answers help, reports usage errors,
// performs the run, and prints every failure as one "Error: " line. Returns the exit status:
// 0 on success, 1 on any failure, a failure to write standard output included.
int RunProgram(std::span<const std::string> arguments, const platform::System& system);

}  // namespace wadcarve

#endif  // WADCARVE_PROGRAM_H_
