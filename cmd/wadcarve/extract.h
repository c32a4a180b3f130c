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
  std::string context;  // of the run's errors for it: "failed to read WAD file: "
  std::string role;     // "WAD file", "dict file"
  std::string path;

  // The run's error for a read of it that faults: the file shrank while it was being read.
  tonecrate::Error Shrunk() const;
  // The run's error when the file changed since it was mapped, or nothing.
  tonecrate::Status CheckUnchanged() const;
};

// The inputs that no entry may replace.
struct ExtractInputs {
  const Input* wad;
  const Input* dict;
};

// More writing threads than this stop helping: the disk is the limit by then.
inline constexpr unsigned kMaxWriteThreads = 8;

// Writes each entry to "<output_path>/<name>.VAGp", creating output_path with its parents when
// it does not exist, and holding it open from then on. Each file is staged on one of two
// threads or more, the larger the files the more (up to kMaxWriteThreads and the processors
// available), and put in place in WAD order, so that nothing at an entry's path is written
// through, a failed write leaves no partial file, and the lines, the files and the outcome
// are the same for every number of threads. A name that would leave output_path, or that the
// system reserves, is refused, and so is an entry's path that is one of the inputs. A WAD that
// changes before the last file is in place fails the run there.
tonecrate::Status Extract(const std::vector<tonecrate::VAGEntry>& entries,
                          const std::string& output_path, const ExtractInputs& inputs,
                          toolkit::Console& console, toolkit::SystemCalls& system);

}  // namespace wadcarve

#endif  // WADCARVE_EXTRACT_H_
