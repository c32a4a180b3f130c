// The run: reads the inputs, carves the WAD, and lists or extracts the entries.
#ifndef WADCARVE_RUN_H_
#define WADCARVE_RUN_H_

#include "tonecrate/result.h"
#include "toolkit/console.h"
#include "toolkit/system_calls.h"
#include "wadcarve/command_line.h"

namespace wadcarve {

// Reads the WAD and the dictionary, carves the WAD and lists the entries, or writes them into
// options.output when it is not empty.
tonecrate::Status Run(const Options& options, toolkit::Console& console,
                      toolkit::SystemCalls& system);

}  // namespace wadcarve

#endif  // WADCARVE_RUN_H_
