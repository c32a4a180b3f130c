#ifndef WADCARVE_ENTRY_H_
#define WADCARVE_ENTRY_H_

#include <span>
#include <string>

#include "console.h"
#include "system_calls.h"

namespace wadcarve {

// The whole program: reads `arguments` (the program's own name excluded), answers help,
// reports usage errors, performs the run, and prints every failure as one "Error: " line.
// Returns the exit status: 0 on success, 1 on any failure.
int RunProgram(std::span<const std::string> arguments, Console& console, SystemCalls& system);

}  // namespace wadcarve

#endif  // WADCARVE_ENTRY_H_
