#include "extract.h"

#include "file_system.h"
#include "quote.h"

namespace wadcarve {

using tonecrate::Error;

tonecrate::Status Extract(const std::vector<tonecrate::VAGEntry>& entries,
                          const std::string& output_path, Console& console, SystemCalls& system) {
  // Only a path that does not exist is created; anything else is left for the writes to meet.
  const SystemResult<SystemCalls::PathKind> existing = system.QueryPath(output_path);
  if (!existing && existing.error().kind == SystemError::Kind::kNotFound) {
    if (tonecrate::Status made = CreateDirectoryTree(system, output_path); !made) {
      return Error::Wrap("failed to create output directory: ", std::move(made).error());
    }
  }
  std::string line;
  for (const tonecrate::VAGEntry& entry : entries) {
    const std::string entry_path = output_path + "/" + entry.Name + ".VAGp";
    line.assign("writing VAG file to ").append(entry_path).append("\n");
    console.Out(line);
    if (entry.Name.find_first_of("/\\") != std::string::npos) {
      return Error::Wrap("failed to write VAG file: ",
                         Error("name " + Quote(entry.Name) + " holds a path separator"));
    }
    if (tonecrate::Status written = WriteWholeFile(system, entry_path, entry.Data); !written) {
      return Error::Wrap("failed to write VAG file: ", std::move(written).error());
    }
  }
  console.Out("wrote " + std::to_string(entries.size()) + " VAG files to " + output_path + "\n");
  return {};
}

}  // namespace wadcarve
