// The lines in which wadcarve reports a carved archive and a failure, which the browser page
// shows as the command prints them.
#ifndef CLI_REPORT_H_
#define CLI_REPORT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "tonecrate/result.h"

namespace cli {

// The one line in which the programs report a failure.
std::string ErrorLine(const tonecrate::Error& error);

// A carve that failed, in the words of the run's error.
tonecrate::Error CarveFailure(tonecrate::Error error);

// The listing's line of one entry, and its last line.
std::string ListedEntryLine(std::string_view name);
std::string EntryCountLine(std::size_t count);

}  // namespace cli

#endif  // CLI_REPORT_H_
