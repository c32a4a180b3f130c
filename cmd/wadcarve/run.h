#ifndef WADCARVE_RUN_H_
#define WADCARVE_RUN_H_

#include "console.h"
#include "flags.h"
#include "system_calls.h"
#include "tonecrate/result.h"

namespace wadcarve {

// Reads the WAD and the dictionary, carves the WAD and lists the entries, or writes them into
// options.output when it is not empty.
tonecrate::Status Run(const Options& options, Console& console, SystemCalls& system);

}  // namespace wadcarve

#endif  // WADCARVE_RUN_H_
