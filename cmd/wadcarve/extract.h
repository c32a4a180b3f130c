// The extraction: every entry written into the output directory as "<name>.VAGp".
#ifndef WADCARVE_EXTRACT_H_
#define WADCARVE_EXTRACT_H_

#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/inputs.h"
#include "platform/system.h"
#include "tonecrate/result.h"
#include "tonecrate/vag.h"

namespace wadcarve {

// More writing threads than this stop helping: the disk is the limit by then.
inline constexpr unsigned kMaxWriteThreads = 8;

// Writes each entry to "<output_path>/<name>.VAGp", creating output_path with its parents when
// it does not exist, and holding it open from then on. Each file is staged on one of two
// threads or more, the larger the files the more (up to kMaxWriteThreads and the processors
// available), and put in place in WAD order, so that nothing at an entry's path is written
// through, a failed write leaves no partial file, and the lines, the files and the outcome
// are the same for every number of threads. A name that would leave output_path, or that the
// system reserves, is refused, and so is an entry's path that is one of the inputs. An input
// that changes before the last file is in place fails the run there.
tonecrate::Status Extract(const std::vector<tonecrate::VAGEntry>& entries,
                          const std::string& output_path, const cli::InputSet& inputs,
                          const cli::Input& wad, cli::Console& console,
                          const platform::System& system);

}  // namespace wadcarve

#endif  // WADCARVE_EXTRACT_H_
