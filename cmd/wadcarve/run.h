// The run: reads the inputs, carves the WAD, and lists or extracts the entries.
#ifndef WADCARVE_RUN_H_
#define WADCARVE_RUN_H_

#include "cli/console.h"
#include "command_line.h"
#include "platform/system.h"
#include "tonecrate/result.h"

namespace wadcarve {

// Reads the WAD and the dictionary, carves the WAD and lists the entries, or writes them into
// options.output when it is not empty.
tonecrate::Status Run(const Options& options, cli::Console& console,
                      const platform::System& system);

}  // namespace wadcarve

#endif  // WADCARVE_RUN_H_
