// What --in-place needs beyond writing a file: the file a path leads to, a lock that keeps two
// runs from patching one archive at once, and the archive and its dictionary replaced as one,
// through a journal that the next run finishes from where a stopped run left it.
#ifndef WADPATCH_IN_PLACE_H_
#define WADPATCH_IN_PLACE_H_

#include <optional>
#include <string>
#include <vector>

#include "cli/output_directory.h"
#include "cli/staged_file.h"
#include "platform/handle.h"
#include "platform/system.h"
#include "tonecrate/result.h"

namespace wadpatch {

// The path of the file that `path` leads to, the symbolic links of its last part followed,
// each as the system resolves it (relative to its own directory): replacing that file leaves
// the links as they are. A path that leads nowhere comes back as far as it was followed.
std::string FollowLinks(platform::OutputFiles& files, const std::string& path);

// What the file at `path` is where it is not a regular file ("a pipe", "a directory"), for a
// refusal; nothing for a regular file, or where nothing is there (the reading then says so).
std::optional<std::string> NotARegularFile(platform::OutputFiles& files, const std::string& path);

// A file that the run replaces in place: its directory, held open, and its name there.
struct InPlaceFile {
  std::string path;  // as given, for messages
  std::string name;
  const cli::OutputDirectory* directory = nullptr;
};

// The names, beside a file, of what the commit of a pair leaves while it runs.
std::string StagedNameOf(const std::string& name);   // the new file, before it takes the name
std::string JournalNameOf(const std::string& name);  // the journal, beside the archive

// The locks of `files`, in that order, each held until the handles go. Where another run
// holds one, `on_wait` is called once and the run waits for it.
tonecrate::Result<std::vector<platform::OutputFiles::File>> LockFiles(
    const std::vector<InPlaceFile>& locked, const std::function<void(const InPlaceFile&)>& on_wait);

// The archive and its dictionary, staged and finished (durable), put in place of the files they
// replace, whose identities at the start of the run are `*_before`, as one: the catchable
// signals held meanwhile; after a crash, a kill or a power cut, either both files are as they
// were, or both are the new ones, or the journal beside the archive tells the next run how to
// finish the change (FinishStoppedCommit). A failure before either file is replaced leaves both
// as they were; a failure between the two leaves the journal, and says so.
struct PairPart {
  InPlaceFile file;
  cli::StagedFile* staged = nullptr;
  platform::FileIdentity before;
};
tonecrate::Status CommitPair(const platform::System& system, PairPart archive, PairPart dictionary);

// Where a journal is beside `archive`: finishes the commit that a stopped run began on it and
// `dictionary`, under the locks of both, and returns the line that says so. Nothing where there
// is no journal (and a staged file that a stopped run left before its journal goes). Fails,
// leaving everything as it was, where the files have changed since in a way the journal does
// not explain, or `dictionary` is not the one it names.
tonecrate::Result<std::optional<std::string>> FinishStoppedCommit(const platform::System& system,
                                                                  const InPlaceFile& archive,
                                                                  const InPlaceFile& dictionary);

// Whether a journal is beside the archive.
bool HasJournal(const InPlaceFile& archive);

}  // namespace wadpatch

#endif  // WADPATCH_IN_PLACE_H_
