/*
 * Replaces an archive and its dictionary as a pair, so that a run stopped halfway can be completed
 * by a later one. CommitPair gives the new files staged names beside the old ones, writes a
 * journal of which files were there and which are to be, renames both into place and removes the
 * journal. FinishStoppedCommit compares such a journal with the files found and makes the renames
 * that are left. The journal is the turning point: without one, staged files are discarded; with
 * one, they are the new pair. The caller must have opened both files' directories beforehand.
 */
#include "in_place.h"

#include <cerrno>
#include <charconv>
#include <map>
#include <string_view>
#include <utility>

#include "cli/file_error.h"
#include "cli/file_name.h"
#include "cli/input_file.h"
#include "cli/quote.h"
#include "platform/retry.h"

namespace wadpatch {
namespace {

using tonecrate::Error;
using tonecrate::Result;
using tonecrate::Status;

// As the system stops following links.
constexpr int kMaxLinks = 40;

// Whether a link's target stands by itself. FollowLinks joins other targets to the directory that
// the link lies in.
bool IsWholePath(std::string_view path) {
  if (!path.empty() && cli::kPathSeparators.find(path.front()) != std::string_view::npos) {
    return true;
  }
  // C:\a, C:/a
  return cli::kHostFileNameRules == cli::FileNameRules::kWindows && path.size() >= 2 &&
         path[1] == ':';
}

// The ending signals held while it lives.
class SignalsHeld {
 public:
  // Tied to a scope, so that every return from a commit, early ones included, lets the signals go
  // again.
  explicit SignalsHeld(platform::Process& process) : process_(process) {
    process_.HoldEndingSignals();
  }
  ~SignalsHeld() { process_.ReleaseEndingSignals(); }
  // A copy would release the signals a second time, while the first holder still counts on them.
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  platform::Process& process_;
};

// Requires that the file's directory has been opened. Renames, syncs, locks and inspections in
// this file go through it with bare names.
const platform::OutputFiles::Directory& Opened(const InPlaceFile& file) {
  return *file.directory->opened();
}

// The path for messages and for reading the journal. A file in "." keeps its bare name, so
// messages show it without a directory in front.
std::string PathOf(const InPlaceFile& file, const std::string& name) {
  const std::string& directory = Opened(file).path;
  return directory == "." ? name : cli::JoinPath(directory, name);
}

// A directory's renames made lasting; a system that cannot is left to keep them as it does.
Status SyncDirectory(const InPlaceFile& file) {
  const platform::SystemResult<void> synced =
      platform::RetryInterrupted([&] { return Opened(file).Sync(); });
  if (!synced && synced.error().kind != platform::SystemError::Kind::kUnsupported) {
    return cli::FileSystemError("sync", Opened(file).path, synced.error());
  }
  return {};
}

// Both names lie in the same directory, so the move needs no copying between file systems. `to` is
// in use already when a staged file takes its place.
Status Rename(const InPlaceFile& file, const std::string& from, const std::string& to) {
  const platform::SystemResult<void> moved =
      platform::RetryInterrupted([&] { return Opened(file).Rename(from, to, true); });
  if (!moved) return cli::FileSystemError("rename", PathOf(file, from), moved.error());
  return {};
}

// The result is dropped because the callers either have an error to return already, have finished
// their work, or are clearing leftovers.
void RemoveQuietly(const InPlaceFile& file, const std::string& name) {
  (void)platform::RetryInterrupted([&] { return Opened(file).Remove(name); });
}

// Nothing for a missing entry, a directory and an entry that could not be inspected alike: callers
// cannot tell the three apart and treat them as no such file.
std::optional<platform::FileIdentity> IdentityAt(const InPlaceFile& file, const std::string& name) {
  const platform::SystemResult<platform::OutputFiles::EntryInfo> entry =
      platform::RetryInterrupted([&] { return Opened(file).InspectEntry(name); });
  if (!entry || entry->directory) return std::nullopt;
  return entry->identity;
}

// What the journal holds: the archive's name, the dictionary as the run was given it (quoted, so
// that it stays on its line), and which files the two were before and are to be.
struct Journal {
  // The bare name, since the journal lies in the archive's own directory.
  std::string archive;
  std::string dictionary;
  // Identities name files, not contents. A rename keeps them, so a new file is recognized both
  // under its staged name and in its final place.
  platform::FileIdentity old_archive;
  platform::FileIdentity new_archive;
  platform::FileIdentity old_dictionary;
  platform::FileIdentity new_dictionary;
};

// ReadJournal compares the line whole, so a journal with another number in it is refused rather
// than misread.
constexpr std::string_view kJournalHeading = "wadpatch journal 1";

// Device 5 and file 42 give "5 42", which ReadIdentity takes apart again.
std::string Identity(const platform::FileIdentity& identity) {
  return std::to_string(identity.device) + " " + std::to_string(identity.file);
}

// A line break ends the last line too, which is how ReadJournal tells a complete journal from one
// cut short. A value runs from the first space to the end of its line, so a name may hold spaces.
std::string JournalText(const Journal& journal) {
  return std::string(kJournalHeading) + "\n" +        //
         "archive " + journal.archive + "\n" +        //
         "dictionary " + journal.dictionary + "\n" +  //
         "old-archive " + Identity(journal.old_archive) + "\n" + "new-archive " +
         Identity(journal.new_archive) + "\n" + "old-dictionary " +
         Identity(journal.old_dictionary) + "\n" + "new-dictionary " +
         Identity(journal.new_dictionary) + "\n";
}

// Splits at the first space. Parsing must reach the end of either part: in "5 42x" it stops at the
// x, and the text is refused.
std::optional<platform::FileIdentity> ReadIdentity(std::string_view text) {
  platform::FileIdentity identity;
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view device = text.substr(0, space);
  const std::string_view file = text.substr(space + 1);
  // The tests for empty parts are needed because from_chars stops at once on an empty range, which
  // is also its end, and would pass the comparison.
  if (std::from_chars(device.data(), device.data() + device.size(), identity.device).ptr !=
          device.data() + device.size() ||
      std::from_chars(file.data(), file.data() + file.size(), identity.file).ptr !=
          file.data() + file.size() ||
      device.empty() || file.empty()) {
    return std::nullopt;
  }
  return identity;
}

// Nothing for text that is cut short, lacks the heading, has a line without a space or misses a
// field, so the caller acts on complete journals only. The fields may come in any order; unknown
// keys are ignored, and of a repeated key the last line counts.
std::optional<Journal> ReadJournal(std::string_view text) {
  // std::less<> allows lookups by string_view without building a string.
  std::map<std::string, std::string, std::less<>> fields;
  bool headed = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!headed) {
      if (line != kJournalHeading) return std::nullopt;
      headed = true;
      continue;
    }
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    fields[std::string(line.substr(0, space))] = std::string(line.substr(space + 1));
  }
  Journal journal;
  const auto take = [&](std::string_view key, platform::FileIdentity& out) {
    const auto found = fields.find(key);
    if (found == fields.end()) return false;
    const std::optional<platform::FileIdentity> identity = ReadIdentity(found->second);
    if (identity) out = *identity;
    return identity.has_value();
  };
  if (!headed || !fields.contains("archive") || !fields.contains("dictionary") ||
      !take("old-archive", journal.old_archive) || !take("new-archive", journal.new_archive) ||
      !take("old-dictionary", journal.old_dictionary) ||
      !take("new-dictionary", journal.new_dictionary)) {
    return std::nullopt;
  }
  journal.archive = fields["archive"];
  journal.dictionary = fields["dictionary"];
  return journal;
}

// Staged files that a run left before it wrote its journal: nothing refers to them.
void RemoveStrayStagedFiles(const InPlaceFile& archive, const InPlaceFile& dictionary) {
  // Must run only when there is no journal: with one, the staged files are the new pair, and the
  // old files may already be gone.
  for (const InPlaceFile* file : {&archive, &dictionary}) {
    if (IdentityAt(*file, StagedNameOf(file->name))) {
      RemoveQuietly(*file, StagedNameOf(file->name));
    }
  }
}

}  // namespace

// Gives the path of the file that links lead to, so that a rename onto it replaces that file and
// leaves the links alone. A path that is no link, or whose link cannot be read, ends the walk.
// After kMaxLinks steps the path reached is returned without an error.
std::string FollowLinks(platform::OutputFiles& files, const std::string& path) {
  std::string followed = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    const platform::SystemResult<std::optional<std::string>> target =
        platform::RetryInterrupted([&] { return files.ReadLink(followed); });
    if (!target || !*target) return followed;
    const cli::PathParts parts = cli::SplitPath(followed);
    // Without a separator the link lies in the current directory, and its target is relative to
    // that already. Otherwise a link "music/a.wad" to "b.wad" has to become "music/b.wad".
    const bool here = followed.find_first_of(cli::kPathSeparators) == std::string::npos;
    followed = IsWholePath(**target) || here ? **target : cli::JoinPath(parts.directory, **target);
  }
  return followed;
}

// Words for a refusal, or nothing for a regular file. A query that fails gives nothing as well, so
// nothing does not prove that the file exists.
std::optional<std::string> NotARegularFile(platform::OutputFiles& files, const std::string& path) {
  using Kind = platform::OutputFiles::PathKind;
  const platform::SystemResult<Kind> kind = files.QueryPath(path);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case Kind::kRegular:
      return std::nullopt;
    case Kind::kDirectory:
      return "a directory";
    case Kind::kPipe:
      return "a pipe";
    case Kind::kSocket:
      return "a socket";
    case Kind::kCharacterDevice:
      return "a character device";
    case Kind::kBlockDevice:
      return "a block device";
    case Kind::kOther:
      break;
  }
  return "not a regular file";
}

// "a.wad" gives ".a.wad.wadpatch-new". A later run finds the file by working out the same name, so
// a change here would strand the files of a run stopped before it.
std::string StagedNameOf(const std::string& name) { return "." + name + ".wadpatch-new"; }

// Made from the archive's name alone, so a run given another dictionary still finds the journal.
std::string JournalNameOf(const std::string& name) { return "." + name + ".wadpatch-journal"; }

// Takes the locks in the order given and keeps those it has while waiting for the next. Runs that
// share files must therefore pass them in the same order, or two could wait for each other. The
// caller holds the locks by keeping the returned files.
Result<std::vector<platform::OutputFiles::File>> LockFiles(
    const std::vector<InPlaceFile>& locked,
    const std::function<void(const InPlaceFile&)>& on_wait) {
  std::vector<platform::OutputFiles::File> held;
  for (const InPlaceFile& file : locked) {
    // The first try does not wait, so that on_wait can say what the run is waiting for before the
    // second try blocks.
    for (const bool wait : {false, true}) {
      platform::SystemResult<std::optional<platform::OutputFiles::File>> lock =
          platform::RetryInterrupted([&] { return Opened(file).Lock(file.name, wait); });
      if (!lock) return cli::FileSystemError("lock", file.path, lock.error());
      if (*lock) {
        held.push_back(std::move(**lock));
        break;
      }
      on_wait(file);
    }
  }
  return held;
}

// Tells of a stopped run without changing anything, unlike FinishStoppedCommit.
bool HasJournal(const InPlaceFile& archive) {
  return IdentityAt(archive, JournalNameOf(archive.name)).has_value();
}

// `before` must identify the files now in place, since a later run compares against it. An error
// returned before the archive's rename has succeeded leaves both old files under their names; one
// returned after it leaves the new archive in place.
Status CommitPair(const platform::System& system, PairPart archive, PairPart dictionary) {
  const std::string journal_name = JournalNameOf(archive.file.name);
  const std::string journal_path = PathOf(archive.file, journal_name);
  const std::string staged_archive = StagedNameOf(archive.file.name);
  const std::string staged_dictionary = StagedNameOf(dictionary.file.name);
  // Filled in first, because the staged files are moved from below and their identities are needed
  // afterwards.
  const Journal journal{archive.file.name, cli::Quote(dictionary.file.path),
                        archive.before,    archive.staged->identity(),
                        dictionary.before, dictionary.staged->identity()};
  // Keeps an interrupt from the terminal from falling between the two renames. A power cut or a
  // forced kill still can, and the journal is there for that.
  const SignalsHeld held(system.process);
  // Until the journal is in place, a stop leaves both files as they were.
  const auto undo_staging = [&] {
    // Fits the case of a single staged name too, as removing one that does not exist fails
    // quietly.
    RemoveQuietly(archive.file, staged_archive);
    RemoveQuietly(dictionary.file, staged_dictionary);
  };
  if (Status named = std::move(*archive.staged).CommitAs(staged_archive); !named) return named;
  if (Status named = std::move(*dictionary.staged).CommitAs(staged_dictionary); !named) {
    undo_staging();
    return named;
  }
  // The staged names must last before a journal refers to them; otherwise a power cut could leave
  // a journal whose files are missing.
  Status lasting = SyncDirectory(archive.file);
  if (lasting) lasting = SyncDirectory(dictionary.file);
  if (!lasting) {
    undo_staging();
    return lasting;
  }
  {
    const std::string text = JournalText(journal);
    Result<cli::StagedFile, cli::StageFailure> staged =
        cli::StagedFile::Create(*archive.file.directory, journal_name, journal_path);
    if (staged) {
      staged->MakeDurable();
      // A failure to write or to finish turns `staged` itself into the error, so the check below
      // covers creating, writing and finishing at once.
      if (Result<void, cli::StageFailure> written = staged->Append(
              tonecrate::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
          !written) {
        staged = std::move(written).error();
      } else if (Result<void, cli::StageFailure> finished = staged->Finish(); !finished) {
        staged = std::move(finished).error();
      }
    }
    if (!staged) {
      undo_staging();
      return std::move(staged).error().error;
    }
    // A journal that is there already is the only record of how to finish another run, so it must
    // not be overwritten.
    const auto refuse = [&](const std::string& path, const platform::FileIdentity&) {
      return std::optional<Error>(Error(path + " is there already"));
    };
    if (Status placed = std::move(*staged).Commit(refuse); !placed) {
      undo_staging();
      return placed;
    }
  }
  // The journal's name must last before the first rename, or a crash could leave one file replaced
  // and nothing that tells of the other.
  if (Status synced = SyncDirectory(archive.file); !synced) {
    RemoveQuietly(archive.file, journal_name);
    undo_staging();
    return synced;
  }
  if (Status moved = Rename(archive.file, staged_archive, archive.file.name); !moved) {
    // The journal goes before the staged files it refers to. The other way round, a stop in
    // between would leave a journal that FinishStoppedCommit has to refuse.
    RemoveQuietly(archive.file, journal_name);
    undo_staging();
    return moved;
  }
  // There is no way back here, as the old archive has been replaced. The journal and the staged
  // dictionary stay, so that FinishStoppedCommit can make this rename later.
  if (Status moved = Rename(dictionary.file, staged_dictionary, dictionary.file.name); !moved) {
    return Error(moved.error().message() + ": the patched archive " + archive.file.path +
                 " is in place, and its dictionary is not; the next run of wadpatch on " +
                 archive.file.path + " puts it in place, from " +
                 PathOf(dictionary.file, staged_dictionary));
  }
  // Both renames must last before the journal goes, or a crash could bring back an old file with
  // no record of the new one.
  lasting = SyncDirectory(archive.file);
  if (lasting) lasting = SyncDirectory(dictionary.file);
  // The pair is in place; a journal left behind finds it so, and goes.
  if (!lasting) return lasting;
  RemoveQuietly(archive.file, journal_name);
  (void)SyncDirectory(archive.file);
  return {};
}

// Returns an empty optional when there was no journal, a line to tell the user when one was
// carried through, and an error otherwise. It can replace both files, so it has to run before the
// caller reads them.
Result<std::optional<std::string>> FinishStoppedCommit(const platform::System& system,
                                                       const InPlaceFile& archive,
                                                       const InPlaceFile& dictionary) {
  const std::string journal_name = JournalNameOf(archive.name);
  const std::string journal_path = PathOf(archive, journal_name);
  if (!IdentityAt(archive, journal_name)) {
    RemoveStrayStagedFiles(archive, dictionary);
    return std::optional<std::string>();
  }
  Result<cli::InputFile> read = cli::ReadWholeFile(system.inputs, journal_path);
  if (!read) return Error::Wrap("failed to read the journal of a stopped run: ", read.error());
  const tonecrate::ByteView bytes = read->bytes();
  const std::optional<Journal> journal =
      ReadJournal(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // The journal was found by its file name alone, so the archive named inside is compared as well:
  // one copied from another archive is refused.
  if (!journal || journal->archive != archive.name) {
    return Error(journal_path + " is no journal of wadpatch's for " + archive.path +
                 ": remove it to go on");
  }
  const std::string changed_since = "a run of wadpatch stopped while it replaced " + archive.path +
                                    " and its dictionary " + journal->dictionary +
                                    ", and they have changed since: " + journal_path +
                                    " tells what it was doing; remove it to go on without it";
  const std::optional<platform::FileIdentity> dictionary_now =
      IdentityAt(dictionary, dictionary.name);
  // A dictionary that is neither the old file nor the new one is either a different one given to
  // this run or the right one changed since, and its quoted path decides which message fits. One
  // given by another spelling of its path passes, because identities are compared first.
  if (!dictionary_now ||
      (*dictionary_now != journal->old_dictionary && *dictionary_now != journal->new_dictionary)) {
    if (cli::Quote(dictionary.path) == journal->dictionary) return Error(changed_since);
    return Error("a run of wadpatch stopped while it replaced " + archive.path +
                 " and its dictionary " + journal->dictionary +
                 ": that dictionary, as --dict, finishes what it began");
  }
  // One file on its way from `before` to `after`; `pending` marks one whose rename is still to be
  // made.
  struct Part {
    const InPlaceFile* file;
    platform::FileIdentity before;
    platform::FileIdentity after;
    bool pending = false;
  };
  Part parts[] = {{&archive, journal->old_archive, journal->new_archive},
                  {&dictionary, journal->old_dictionary, journal->new_dictionary}};
  // Every file checked before any is moved, so that a refusal leaves all as it was.
  for (Part& part : parts) {
    // The new file in place needs nothing more; the old one in place with the new one staged is
    // pending; anything else is refused. After a stop between the two renames, the archive is the
    // first case and the dictionary the second.
    const std::optional<platform::FileIdentity> now = IdentityAt(*part.file, part.file->name);
    if (now == part.after) continue;
    const std::optional<platform::FileIdentity> staged =
        IdentityAt(*part.file, StagedNameOf(part.file->name));
    if (now != part.before || staged != part.after) return Error(changed_since);
    part.pending = true;
  }
  const SignalsHeld held(system.process);
  for (const Part& part : parts) {
    if (!part.pending) continue;
    if (Status moved = Rename(*part.file, StagedNameOf(part.file->name), part.file->name); !moved) {
      return Error::Wrap("failed to finish what a stopped run began: ", moved.error());
    }
  }
  // Directories of files that were already in place are synced too, since the stopped run may have
  // renamed them without getting as far as its sync.
  for (const Part& part : parts) {
    if (Status synced = SyncDirectory(*part.file); !synced) {
      return Error::Wrap("failed to finish what a stopped run began: ", synced.error());
    }
  }
  // Removed last, so that a stop anywhere above leaves the journal for the next run to go through
  // again.
  RemoveQuietly(archive, journal_name);
  (void)SyncDirectory(archive);
  // "finished" is said only if a rename was made here; otherwise both files were in place and just
  // the journal was left.
  return std::optional<std::string>("a run of wadpatch stopped while it replaced " + archive.path +
                                    " and " + dictionary.path + ": " +
                                    (parts[0].pending || parts[1].pending ? "finished, " : "") +
                                    "both are the patched files now");
}

}  // namespace wadpatch
