// The directories that the programs write into: made where missing, then held open.
#ifndef CLI_OUTPUT_DIRECTORY_H_
#define CLI_OUTPUT_DIRECTORY_H_

#include <string>

#include "platform/output_files.h"
#include "platform/system_error.h"
#include "tonecrate/result.h"

namespace cli {

// Creates `path` and every missing parent, each with mode 0755 before the file-creation
// mask. A directory that already exists, or appears meanwhile, counts as success.
tonecrate::Status CreateDirectoryTree(platform::OutputFiles& files, const std::string& path);

// An output directory: created with CreateDirectoryTree only when nothing is at `path`;
// anything else there, or a failure to tell, is left for the writes into it to meet. A failure
// is the programs' "failed to create output directory: ..." error.
tonecrate::Status CreateOutputDirectory(platform::OutputFiles& files, const std::string& path);

// A directory that files are written into, held open from its opening to its end: every file
// is made, named and looked up by its name in it, so that the directory renamed, removed or
// swapped for a link meanwhile changes nothing, and only a file's own name counts against the
// system's limit on the length of a path.
class OutputDirectory {
 public:
  // Opens the directory at `path` (links followed, once, now). A failure to open it is kept:
  // every file staged in it fails with it, as a write there would.
  OutputDirectory(platform::OutputFiles& files, const std::string& path);
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;

  platform::OutputFiles& files() const { return files_; }
  // The open directory, or why it could not be opened.
  const platform::SystemResult<platform::OutputFiles::Directory>& opened() const { return opened_; }

 private:
  platform::OutputFiles& files_;
  platform::SystemResult<platform::OutputFiles::Directory> opened_;
};

}  // namespace cli

#endif  // CLI_OUTPUT_DIRECTORY_H_
