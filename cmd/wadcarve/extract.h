// The extraction: every entry written into the output directory as "<name>.VAGp".
#ifndef WADCARVE_EXTRACT_H_
#define WADCARVE_EXTRACT_H_

#include <string>
#include <vector>

#include "tonecrate/result.h"
#include "tonecrate/vag.h"
#include "toolkit/console.h"
#include "toolkit/file_system.h"
#include "toolkit/system_calls.h"

namespace wadcarve {

// An input of the run, held for as long as the entries view it.
struct Input {
  toolkit::InputFile file;
  // The run's error for a read of it that faults: the file shrank while it was being read.
  tonecrate::Error shrunk;
  std::string role;  // "WAD file", "dict file"
  std::string path;
};

// The inputs that no entry may replace.
struct ExtractInputs {
  const Input* wad;
  const Input* dict;
};

// Writes each entry to "<output_path>/<name>.VAGp", creating output_path with its parents when
// it does not exist. Each file is staged under a temporary name and moved into place, so that
// nothing at an entry's path is written through and a failed write leaves no partial file. A
// name that would leave output_path, or that the system reserves, is refused, and so is an
// entry's path that is one of the inputs.
tonecrate::Status Extract(const std::vector<tonecrate::VAGEntry>& entries,
                          const std::string& output_path, const ExtractInputs& inputs,
                          toolkit::Console& console, toolkit::SystemCalls& system);

}  // namespace wadcarve

#endif  // WADCARVE_EXTRACT_H_
