#ifndef WADCARVE_EXTRACT_H_
#define WADCARVE_EXTRACT_H_

#include <string>
#include <vector>

#include "console.h"
#include "system_calls.h"
#include "tonecrate/result.h"
#include "tonecrate/vag.h"

namespace wadcarve {

// Writes each entry to "<output_path>/<name>.VAGp", creating output_path with its parents when
// it does not exist. A name holding a path separator is refused, so nothing is written
// outside output_path.
tonecrate::Status Extract(const std::vector<tonecrate::VAGEntry>& entries,
                          const std::string& output_path, Console& console, SystemCalls& system);

}  // namespace wadcarve

#endif  // WADCARVE_EXTRACT_H_
