// The directories that the programs write into: made where missing, then held open.
#ifndef CLI_OUTPUT_DIRECTORY_H_
#define CLI_OUTPUT_DIRECTORY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/output_files.h"
#include "platform/process.h"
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

// Whose temporary files a run makes: the program's and the process's. Each is named
// ".PROGRAM-PROCESS-RANDOM.tmp" (RANDOM sixteen hexadecimal digits), a name no other program
// makes, so that a later run can tell one that a killed run of ours left behind.
struct TemporaryOwner {
  std::string_view program;  // one of kTemporaryOwners
  platform::Process& process;
};

// The programs whose temporary files a run removes where their process has ended.
inline constexpr std::string_view kTemporaryOwners[] = {"wadcarve", "vag2wav", "wav2vag",
                                                        "wadpatch"};

// A new temporary name of `owner`'s, from 64 bits that are `random`.
std::string TemporaryFileName(const TemporaryOwner& owner, std::uint64_t random);
// The process of the run of ours whose temporary file `name` is, or nothing when it is none.
std::optional<std::uint64_t> TemporaryFileProcess(std::string_view name);

// A directory that files are written into, held open from its opening to its end: every file
// is made, named and looked up by its name in it, so that the directory renamed, removed or
// swapped for a link meanwhile changes nothing, and only a file's own name counts against the
// system's limit on the length of a path.
class OutputDirectory {
 public:
  // Opens the directory at `path` (links followed, once, now). A failure to open it is kept:
  // every file staged in it fails with it, as a write there would.
  OutputDirectory(platform::OutputFiles& files, const std::string& path,
                  const TemporaryOwner& owner);

  // Removes the temporary files that runs of ours left in the directory (killed before they
  // could) whose process no longer runs: nothing else, nothing whose process still runs, and
  // no directory. What cannot be listed or removed stays. A run does it once for each
  // directory it writes into.
  void RemoveDeadRunsFiles() const;
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;

  platform::OutputFiles& files() const { return files_; }
  const TemporaryOwner& owner() const { return owner_; }
  // The open directory, or why it could not be opened.
  const platform::SystemResult<platform::OutputFiles::Directory>& opened() const { return opened_; }

 private:
  platform::OutputFiles& files_;
  TemporaryOwner owner_;
  platform::SystemResult<platform::OutputFiles::Directory> opened_;
};

}  // namespace cli

#endif  // CLI_OUTPUT_DIRECTORY_H_
