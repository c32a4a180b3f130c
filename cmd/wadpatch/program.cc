#include "program.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/file_error.h"
#include "cli/file_name.h"
#include "cli/gnu_options.h"
#include "cli/inputs.h"
#include "cli/ordered_jobs.h"
#include "cli/output_directory.h"
#include "cli/report.h"
#include "cli/staged_file.h"
#include "command_line.h"
#include "in_place.h"
#include "replacement.h"
#include "tonecrate/game.h"
#include "tonecrate/patch.h"
#include "tonecrate/repack.h"
#include "tonecrate/sound.h"

namespace wadpatch {
namespace {

using tonecrate::Error;
using tonecrate::Result;

constexpr std::size_t kZeroBlock = 64 * 1024;

// "wadpatch: WHAT: message", on standard error.
void Report(cli::Console& console, std::string_view what, std::string_view message) {
  console.Err(std::string(kProgram) + ": " + std::string(what) + ": " + std::string(message) +
              "\n");
}

// The patched archive, written from the plan: the old archive's ranges copied by the kernel
// where it can, the new files, the zeros.
Result<void, cli::StageFailure> WriteArchive(cli::StagedFile& staged,
                                             const tonecrate::PatchPlan& plan,
                                             const cli::Input& wad) {
  if (Result<void, cli::StageFailure> reserved = staged.Reserve(plan.size); !reserved) {
    return reserved;
  }
  static const std::vector<std::uint8_t> zeros(kZeroBlock, 0);
  for (const tonecrate::PatchRange& range : plan.ranges) {
    Result<void, cli::StageFailure> written;
    switch (range.kind) {
      case tonecrate::PatchRange::Kind::kCopy: {
        const tonecrate::ByteView bytes = wad.bytes().subspan(
            static_cast<std::size_t>(range.offset), static_cast<std::size_t>(range.size));
        const std::optional<platform::Handle> handle = wad.handle();
        written = handle ? staged.AppendCopy(*handle, range.offset, bytes) : staged.Append(bytes);
        break;
      }
      case tonecrate::PatchRange::Kind::kWrite:
        written = staged.Append(range.bytes);
        break;
      case tonecrate::PatchRange::Kind::kZeros:
        for (std::uint64_t left = range.size; left > 0 && written;) {
          const std::size_t part =
              static_cast<std::size_t>(std::min<std::uint64_t>(left, kZeroBlock));
          written = staged.Append(tonecrate::ByteView(zeros).first(part));
          left -= part;
        }
        break;
    }
    if (!written) return written;
  }
  return staged.Finish();
}

// Where an output goes: its path as given, and the directory and name it takes there; with
// --in-place those of the file the path leads to, links followed, so that a link stays a link.
struct Destination {
  std::string path;
  const cli::OutputDirectory* directory = nullptr;
  std::string name;
  // The file replaced keeps what it allowed: its mode, its owner, its group.
  bool keeps_attributes = false;
};

// One output staged in its directory, waiting to be committed.
struct StagedOutput {
  Destination destination;
  std::optional<cli::StagedFile> staged;
};

class Patcher {
 public:
  Patcher(const Options& options, cli::Console& console, const platform::System& system)
      : options_(options), console_(console), system_(system), arguments_(options.replacements) {}
  // The locks go in the reverse order of their taking, so that a run that waited for the first
  // never waits for the second.
  ~Patcher() {
    while (!locks_.empty()) locks_.pop_back();
  }
  Patcher(const Patcher&) = delete;
  Patcher& operator=(const Patcher&) = delete;

  // 0 when the archive was patched, 1 otherwise, each refusal and failure reported.
  int Run();

 private:
  // The directories and names of the archive and the dictionary, links followed; with
  // --in-place both locked, and refused unless they are two regular files. Where a journal is
  // beside the archive, the commit that a stopped run began is finished first.
  bool PrepareFiles();
  bool ReadInputs();
  // Each NAME=FILE's entry and its file made ready.
  bool PrepareReplacements();
  // --from: each file of the folder that changes its entry's sound made ready, the others
  // counted, and those that name no entry said.
  bool GatherFolder();
  // What an entry's files in the folder give: lines to show, and its replacement unless they
  // hold its own sound or failed.
  struct FolderEntry {
    std::size_t entry = 0;
    std::vector<std::string> lines;
    bool failed = false;
    std::string path;  // of the file that goes in
    std::optional<PreparedFile> prepared;
    std::optional<cli::Input> input;
  };
  // An entry's files of the folder (its VAG file, its WAV file, or both) read and compared;
  // made ready to go in where they change its sound. Any thread.
  FolderEntry ExamineFolderEntry(const std::vector<const tonecrate::MatchedFile*>& files) const;
  // When the file at `path` was last written to, in the system's units (0 where it cannot say).
  std::int64_t ModifiedTime(const std::string& path) const;
  // The replacement `arguments_[k]` of `entry` made ready from `held`; false once reported.
  bool PrepareReplacement(std::size_t k, std::size_t entry, const cli::Input& held);
  // Whether the output at `path` may be replaced: the input `patched` itself with --in-place,
  // another file with --force, never another input.
  std::optional<Error> Refusal(const std::string& path, const platform::FileIdentity& found,
                               const cli::Input* patched) const;
  // The destination of an output: with --in-place `in_place`, else `path`, in a directory of
  // its own.
  Destination DestinationOf(const std::string& path, const InPlaceFile& in_place);
  // Refused where --output and --output-dict lead to one file.
  bool OutputsAreDistinct(const std::string& archive, const std::string& dictionary);
  // The output staged with `write`, or nothing after its failure was reported.
  template <typename Write>
  std::optional<StagedOutput> Stage(const Destination& destination, const cli::Input* patched,
                                    const Write& write);
  bool Commit(StagedOutput& output, const cli::Input* patched);
  bool CommitPairInPlace(StagedOutput& archive, StagedOutput& dictionary);
  void ReportPlaced() const;
  // The last line: with --from how many sounds were replaced, grown, unchanged and unmatched,
  // then `outcome`; without, `outcome` alone where there is one.
  void ReportOutcome(std::string_view outcome) const;

  const Options& options_;
  cli::Console& console_;
  const platform::System& system_;
  cli::InputSet inputs_;
  cli::Input* wad_ = nullptr;
  const cli::Input* dict_ = nullptr;
  std::vector<tonecrate::VAGEntry> entries_;
  // The replacements: the NAME=FILEs, or the folder's files that change their entries.
  std::vector<ReplacementArgument> arguments_;
  std::size_t unchanged_ = 0;  // the folder's files that hold their entries' own sounds
  std::size_t unmatched_ = 0;  // and those that name no entry
  std::vector<PreparedFile> prepared_;
  std::vector<std::size_t> entry_of_;               // by argument
  std::map<std::size_t, std::size_t> argument_of_;  // by entry
  std::optional<tonecrate::PatchPlan> plan_;
  // The directories the outputs are written in, held open for the run.
  std::vector<std::unique_ptr<cli::OutputDirectory>> directories_;
  InPlaceFile archive_file_;
  InPlaceFile dict_file_;
  std::vector<platform::OutputFiles::File> locks_;
  // The patched archive, once it has its name: no later output may replace it.
  std::optional<platform::FileIdentity> committed_archive_;
};

bool Patcher::PrepareFiles() {
  platform::OutputFiles& outputs = system_.outputs;
  const std::string wad = FollowLinks(outputs, options_.wad);
  const std::string dict = FollowLinks(outputs, options_.dict);
  if (options_.in_place) {
    for (const auto& [given, followed] :
         {std::pair(&options_.wad, &wad), std::pair(&options_.dict, &dict)}) {
      if (const std::optional<std::string> what = NotARegularFile(outputs, *given)) {
        console_.Err(std::string(kProgram) + ": --in-place needs a regular file: " + *given +
                     " is " + *what + "\n");
        return false;
      }
      // A link the system resolves by itself (/dev/stdin, /proc/self/fd/N) names no file.
      const platform::SystemResult<platform::FileIdentity> named = system_.inputs.Identify(*given);
      const platform::SystemResult<platform::FileIdentity> found =
          system_.inputs.Identify(*followed);
      if (named && (!found || *found != *named)) {
        console_.Err(std::string(kProgram) + ": --in-place needs a file it can name: " + *given +
                     " leads to a file without a name it can follow\n");
        return false;
      }
    }
  }
  const cli::TemporaryOwner owner{kProgram, system_.process};
  InPlaceFile* files[] = {&archive_file_, &dict_file_};
  const std::string* followed[] = {&wad, &dict};
  const std::string* given[] = {&options_.wad, &options_.dict};
  for (int k = 0; k < 2; ++k) {
    const cli::PathParts parts = cli::SplitPath(*followed[k]);
    directories_.push_back(std::make_unique<cli::OutputDirectory>(outputs, parts.directory, owner));
    *files[k] = {*given[k], parts.name, directories_.back().get()};
  }
  const bool journal = archive_file_.directory->opened() && HasJournal(archive_file_);
  if (!options_.in_place && !journal) return true;
  for (const InPlaceFile* file : files) {
    if (!file->directory->opened()) {
      Report(console_, file->path,
             cli::FileSystemError("open", file->path, file->directory->opened().error()).message());
      return false;
    }
  }
  // One file as both would be locked twice, and written over itself.
  std::vector<InPlaceFile> locked = {archive_file_};
  const platform::SystemResult<platform::FileIdentity> wad_identity =
      system_.inputs.Identify(options_.wad);
  const platform::SystemResult<platform::FileIdentity> dict_identity =
      system_.inputs.Identify(options_.dict);
  if (wad_identity && dict_identity && *wad_identity == *dict_identity) {
    if (options_.in_place) {
      Report(console_, options_.dict,
             "is the archive itself: --in-place cannot write the two over one file");
      return false;
    }
  } else {
    locked.push_back(dict_file_);
  }
  Result<std::vector<platform::OutputFiles::File>> held =
      LockFiles(locked, [&](const InPlaceFile& file) {
        Report(console_, file.path, "another run is replacing it: waiting for it to end");
      });
  if (!held) {
    Report(console_, options_.wad, held.error().message());
    return false;
  }
  locks_ = std::move(held).value();
  Result<std::optional<std::string>> finished =
      FinishStoppedCommit(system_, archive_file_, dict_file_);
  if (!finished) {
    Report(console_, options_.wad, finished.error().message());
    return false;
  }
  if (*finished) Report(console_, options_.wad, **finished);
  // Every other name of the file goes on naming the file as it was.
  for (const InPlaceFile* file : files) {
    const platform::SystemResult<platform::OutputFiles::EntryInfo> entry =
        file->directory->opened()->InspectEntry(file->name);
    if (options_.in_place && entry && entry->links > 1) {
      Report(console_, file->path,
             "the file has " + std::to_string(entry->links) +
                 " names: --in-place gives this one the patched file, and the others keep the "
                 "file as it was");
    }
  }
  return true;
}

bool Patcher::ReadInputs() {
  // A fault on reading the mapped archive (it shrank) ends the run with its line.
  const std::string shrank = std::string(kProgram) + ": " + options_.wad + ": " +
                             cli::FileShrankError().description + "\n";
  Result<cli::Input> wad =
      cli::Input::Map(system_.inputs, options_.wad, "", "the WAD file being read",
                      {"", console_.Shown(platform::Terminal::Stream::kError, shrank)});
  if (!wad) {
    Report(console_, options_.wad, cli::Cause(wad.error()));
    return false;
  }
  wad_ = &inputs_.Add(std::move(wad).value());
  Result<cli::Input> dict =
      cli::Input::Read(system_.inputs, options_.dict, "", "the dictionary being read");
  if (!dict) {
    Report(console_, options_.dict, cli::Cause(dict.error()));
    return false;
  }
  dict_ = &inputs_.Add(std::move(dict).value());
  Result<std::vector<tonecrate::VAGEntry>> entries = tonecrate::ParseVAG(
      wad_->bytes(), dict_->bytes(), *options_.game, {}, system_.process.ProcessorCount());
  if (!entries) {
    Report(console_, options_.wad, entries.error().message());
    return false;
  }
  entries_ = std::move(entries).value();
  return true;
}

bool Patcher::PrepareReplacements() {
  bool all = true;
  for (std::size_t k = 0; k < arguments_.size(); ++k) {
    const ReplacementArgument& argument = arguments_[k];
    prepared_.emplace_back();
    entry_of_.push_back(0);
    const Result<std::size_t> entry = FindEntry(entries_, argument.name);
    if (!entry) {
      Report(console_, argument.text, entry.error().message());
      all = false;
      continue;
    }
    if (const auto earlier = argument_of_.find(*entry); earlier != argument_of_.end()) {
      Report(console_, argument.text,
             std::string("#").append(std::to_string(*entry + 1)) + " is replaced by " +
                 arguments_[earlier->second].text + " already");
      all = false;
      continue;
    }
    Result<cli::Input> file =
        argument.file == "-"
            ? cli::Input::ReadStandardInput(system_.inputs, "", "a file being put into the archive",
                                            ReplacementBound())
            : cli::Input::Read(system_.inputs, argument.file, "",
                               "a file being put into the archive", ReplacementBound());
    if (!file) {
      Report(console_, argument.text, cli::Cause(file.error()));
      all = false;
      continue;
    }
    all = PrepareReplacement(k, *entry, inputs_.Add(std::move(file).value())) && all;
  }
  return all;
}

bool Patcher::PrepareReplacement(std::size_t k, std::size_t entry, const cli::Input& held) {
  const ReplacementArgument& argument = arguments_[k];
  Result<PreparedFile> made =
      PrepareFile(held.bytes(), entries_[entry].Data, *options_.game,
                  {options_.quality, options_.loop, options_.no_loop, options_.crossfade,
                   cli::ProgressShower(options_.batch, console_),
                   std::string(kProgram) + ": " + argument.text});
  if (!made) {
    Report(console_, argument.text, made.error().message());
    return false;
  }
  prepared_[k] = std::move(made).value();
  entry_of_[k] = entry;
  argument_of_[entry] = k;
  return true;
}

std::int64_t Patcher::ModifiedTime(const std::string& path) const {
  platform::SystemResult<platform::InputFiles::File> file = system_.inputs.Open(path);
  if (!file) return 0;
  const platform::SystemResult<platform::InputFiles::FileInfo> info =
      system_.inputs.Inspect(file->get());
  return info ? info->modified : 0;
}

bool Patcher::GatherFolder() {
  platform::OutputFiles& files = system_.outputs;
  const std::string& folder = options_.from;
  platform::SystemResult<platform::OutputFiles::Directory> directory = files.OpenDirectory(folder);
  if (!directory) {
    Report(console_, folder, cli::FileSystemError("open", folder, directory.error()).message());
    return false;
  }
  platform::SystemResult<std::vector<std::string>> names = directory->ListNames();
  if (!names) {
    Report(console_, folder, cli::FileSystemError("read", folder, names.error()).message());
    return false;
  }
  // Folders within it are no files of it.
  std::vector<std::string> file_names;
  for (const std::string& name : *names) {
    const platform::SystemResult<platform::OutputFiles::EntryInfo> entry =
        directory->InspectEntry(name);
    if (!entry || !entry->directory) file_names.push_back(name);
  }
  std::vector<std::string> entry_names;
  for (const tonecrate::VAGEntry& entry : entries_) entry_names.push_back(entry.Name);
  const tonecrate::FolderMatch match = tonecrate::MatchFolder(entry_names, file_names);
  for (const tonecrate::UnmatchedFile& file : match.unmatched) {
    Report(console_, cli::JoinPath(folder, file.name), file.why);
  }
  unmatched_ = match.unmatched.size();
  if (options_.strict && unmatched_ > 0) {
    Report(console_, folder,
           std::to_string(unmatched_) + (unmatched_ == 1 ? " file names" : " files name") +
               " no entry (--strict): nothing is written");
    return false;
  }
  // By entry: the VAG file and the WAV file, either or both.
  std::vector<std::vector<const tonecrate::MatchedFile*>> groups;
  for (const tonecrate::MatchedFile& file : match.matched) {
    if (groups.empty() || groups.back().front()->entry != file.entry) groups.emplace_back();
    groups.back().push_back(&file);
  }
  // Each entry's files read, compared and encoded on every processor; what they give taken up
  // in archive order, so that the lines and the plan are the same on any number of them. Any
  // number may be ahead of the one taken: a result holds only what the run keeps anyway (a
  // replacement), and a long encoding must not keep the other processors waiting.
  bool all = true;
  cli::RunInOrder<FolderEntry>(
      groups.size(), system_.process.ProcessorCount(), groups.size(),
      [&](std::size_t g) { return ExamineFolderEntry(groups[g]); },
      [&](std::size_t, FolderEntry& examined, bool) {
        for (const std::string& line : examined.lines) console_.Err(line);
        if (examined.failed) {
          all = false;
        } else if (!examined.prepared) {
          ++unchanged_;
        } else {
          arguments_.push_back({examined.path,
                                std::string("#").append(std::to_string(examined.entry + 1)),
                                examined.path});
          prepared_.push_back(std::move(*examined.prepared));
          entry_of_.push_back(examined.entry);
          argument_of_[examined.entry] = arguments_.size() - 1;
          inputs_.Add(std::move(*examined.input));
        }
        return cli::Taken::kNext;
      });
  return all;
}

Patcher::FolderEntry Patcher::ExamineFolderEntry(
    const std::vector<const tonecrate::MatchedFile*>& files) const {
  const std::string& folder = options_.from;
  const std::size_t entry = files.front()->entry;
  FolderEntry examined;
  examined.entry = entry;
  const auto report = [&](const std::string& what, std::string_view message) {
    examined.lines.push_back(std::string(kProgram) + ": " + what + ": " + std::string(message) +
                             "\n");
  };
  std::vector<cli::Input> read;
  for (const tonecrate::MatchedFile* file : files) {
    const std::string path = cli::JoinPath(folder, file->name);
    Result<cli::Input> input =
        cli::Input::Read(system_.inputs, path, "", "a file being put into the archive");
    if (!input) {
      report(path, cli::Cause(input.error()));
      examined.failed = true;
      return examined;
    }
    read.push_back(std::move(input).value());
  }
  const tonecrate::ByteView own = entries_[entry].Data;
  const auto holds = [](const cli::Input& file, tonecrate::SoundFileKind kind,
                        tonecrate::ByteView sound) {
    const Result<bool> same = tonecrate::HoldsEntrysSound(file.bytes(), kind, sound);
    return same && *same;
  };
  std::size_t chosen = 0;
  bool unchanged = false;
  if (files.size() == 1) {
    unchanged = holds(read[0], files[0]->kind, own);
  } else {
    // Of a VAG file and a WAV file, the one written to later goes in; where their sounds
    // differ, that is said. The VAG file is mostly the entry's own: the WAV file is then
    // compared once.
    chosen = ModifiedTime(cli::JoinPath(folder, files[1]->name)) >
                     ModifiedTime(cli::JoinPath(folder, files[0]->name))
                 ? 1
                 : 0;
    const tonecrate::ByteView vag = read[0].bytes();
    const bool vag_is_own = std::equal(vag.begin(), vag.end(), own.begin(), own.end());
    const bool agree = holds(read[1], files[1]->kind, vag);
    if (!agree) {
      report(cli::JoinPath(folder, files[chosen]->name),
             "holds another sound than " + cli::JoinPath(folder, files[1 - chosen]->name) +
                 ", which was written to earlier: this one is taken");
    }
    unchanged =
        chosen == 0 ? vag_is_own : (vag_is_own ? agree : holds(read[1], files[1]->kind, own));
  }
  if (unchanged) return examined;
  examined.path = cli::JoinPath(folder, files[chosen]->name);
  Result<PreparedFile> made =
      PrepareFile(read[chosen].bytes(), own, *options_.game,
                  {options_.quality, options_.loop, options_.no_loop, options_.crossfade, {}, {}});
  if (!made) {
    report(examined.path, made.error().message());
    examined.failed = true;
    return examined;
  }
  examined.prepared = std::move(made).value();
  examined.input = std::move(read[chosen]);
  return examined;
}

void Patcher::ReportOutcome(std::string_view outcome) const {
  if (options_.batch.quiet) return;
  if (options_.from.empty()) {
    if (!outcome.empty()) console_.Out(std::string(outcome) + "\n");
    return;
  }
  std::size_t grown = 0;
  for (const tonecrate::PlacedReplacement& placed : plan_->placed) {
    if (placed.slot != placed.old_slot) ++grown;
  }
  console_.Out(std::to_string(arguments_.size()) + " replaced (" + std::to_string(grown) +
               " grown), " + std::to_string(unchanged_) + " unchanged, " +
               std::to_string(unmatched_) + " unmatched" +
               (outcome.empty() ? std::string() : ": " + std::string(outcome)) + "\n");
}

std::optional<Error> Patcher::Refusal(const std::string& path, const platform::FileIdentity& found,
                                      const cli::Input* patched) const {
  if (committed_archive_ && found == *committed_archive_) {
    return Error(path + " is the patched archive, just written");
  }
  if (options_.in_place && patched != nullptr) {
    if (patched->identity() == found) return std::nullopt;
    // Another file took the name during the run: it is someone else's.
    return Error(path + " was replaced by another file during the run, which is left as it is");
  }
  if (std::optional<Error> refused = inputs_.Refusal(path, found)) {
    if (patched != nullptr && patched->identity() == found) {
      return Error(refused->message() + " (--in-place patches it in place)");
    }
    return refused;
  }
  if (!options_.batch.force) return Error(path + " exists already (--force replaces it)");
  return std::nullopt;
}

Destination Patcher::DestinationOf(const std::string& path, const InPlaceFile& in_place) {
  if (options_.in_place) return {path, in_place.directory, in_place.name, true};
  const cli::PathParts parts = cli::SplitPath(path);
  directories_.push_back(std::make_unique<cli::OutputDirectory>(
      system_.outputs, parts.directory, cli::TemporaryOwner{kProgram, system_.process}));
  return {path, directories_.back().get(), parts.name, false};
}

bool Patcher::OutputsAreDistinct(const std::string& archive, const std::string& dictionary) {
  platform::InputFiles& files = system_.inputs;
  bool same = false;
  const platform::SystemResult<platform::FileIdentity> first = files.Identify(archive);
  const platform::SystemResult<platform::FileIdentity> second = files.Identify(dictionary);
  if (first && second) {
    same = *first == *second;
  } else if (!first && !second) {
    // Neither is there yet: the same name in the same directory would be one file.
    const cli::PathParts a = cli::SplitPath(FollowLinks(system_.outputs, archive));
    const cli::PathParts b = cli::SplitPath(FollowLinks(system_.outputs, dictionary));
    const platform::SystemResult<platform::FileIdentity> a_directory = files.Identify(a.directory);
    const platform::SystemResult<platform::FileIdentity> b_directory = files.Identify(b.directory);
    same = a.name == b.name && a_directory && b_directory && *a_directory == *b_directory;
  }
  if (same) {
    Report(console_, dictionary,
           "--output and --output-dict name one file: the archive and its dictionary need two");
  }
  return !same;
}

template <typename Write>
std::optional<StagedOutput> Patcher::Stage(const Destination& destination,
                                           const cli::Input* patched, const Write& write) {
  const std::string& path = destination.path;
  if (const platform::SystemResult<platform::OutputFiles::PathKind> kind =
          system_.outputs.QueryPath(path);
      kind && *kind == platform::OutputFiles::PathKind::kDirectory) {
    Report(console_, path, path + " is a directory");
    return std::nullopt;
  }
  // Refused before anything is written, where the file there already must stay.
  if (const platform::SystemResult<platform::FileIdentity> found = system_.inputs.Identify(path)) {
    if (std::optional<Error> refused = Refusal(path, *found, patched)) {
      Report(console_, path, refused->message());
      return std::nullopt;
    }
  }
  if (destination.name.empty()) {
    Report(console_, path, "a file name was expected, not a directory");
    return std::nullopt;
  }
  StagedOutput output{destination, std::nullopt};
  destination.directory->RemoveDeadRunsFiles();
  Result<cli::StagedFile, cli::StageFailure> staged =
      cli::StagedFile::Create(*destination.directory, destination.name, path);
  if (staged && destination.keeps_attributes) {
    staged->MakeDurable();
    if (Result<void, cli::StageFailure> kept = staged->KeepAttributesOf(destination.name); !kept) {
      staged = std::move(kept).error();
    }
  }
  if (!staged) {
    Report(console_, path, std::move(staged).error().error.message());
    return std::nullopt;
  }
  if (Result<void, cli::StageFailure> written = write(*staged); !written) {
    // The archive's bytes could not be read: it shrank.
    if (written.error().data_unreadable) {
      Report(console_, options_.wad, cli::FileShrankError().description);
    } else {
      Report(console_, path, written.error().error.message());
    }
    return std::nullopt;
  }
  output.staged = std::move(staged).value();
  return output;
}

bool Patcher::Commit(StagedOutput& output, const cli::Input* patched) {
  const cli::ReplaceCheck may_replace = [&](const std::string& path,
                                            const platform::FileIdentity& found) {
    return Refusal(path, found, patched);
  };
  const platform::FileIdentity identity = output.staged->identity();
  if (tonecrate::Status placed = std::move(*output.staged).Commit(may_replace); !placed) {
    Report(console_, output.destination.path, placed.error().message());
    return false;
  }
  if (patched == wad_) committed_archive_ = identity;
  // A file replaced in place stays replaced after a power cut.
  if (output.destination.keeps_attributes) {
    const platform::SystemResult<void> synced = output.destination.directory->opened()->Sync();
    if (!synced && synced.error().kind != platform::SystemError::Kind::kUnsupported) {
      Report(
          console_, output.destination.path,
          cli::FileSystemError("sync", output.destination.directory->opened()->path, synced.error())
              .message());
      return false;
    }
  }
  return true;
}

bool Patcher::CommitPairInPlace(StagedOutput& archive, StagedOutput& dictionary) {
  // Each name must still hold the file that was read, and be one the process may replace.
  for (const auto& [output, input] :
       {std::pair<StagedOutput*, const cli::Input*>(&archive, wad_), {&dictionary, dict_}}) {
    const Destination& destination = output->destination;
    const platform::SystemResult<platform::OutputFiles::EntryInfo> entry =
        destination.directory->opened()->InspectEntry(destination.name);
    std::optional<Error> refused;
    if (!entry) {
      refused = cli::FileSystemError("open", destination.path, entry.error());
    } else if (!entry->writable) {
      refused = cli::FileSystemError("open", destination.path, platform::PermissionDeniedError());
    } else {
      refused = Refusal(destination.path, entry->identity, input);
    }
    if (refused) {
      Report(console_, destination.path, refused->message());
      return false;
    }
  }
  const tonecrate::Status committed = CommitPair(
      system_, {archive_file_, &*archive.staged, *wad_->identity()},
      {dict_file_, &*dictionary.staged, dict_->identity().value_or(platform::FileIdentity{})});
  if (!committed) {
    Report(console_, options_.wad, committed.error().message());
    return false;
  }
  return true;
}

void Patcher::ReportPlaced() const {
  if (options_.batch.quiet) return;
  for (std::size_t k = 0; k < arguments_.size(); ++k) {
    const auto placed = std::find_if(
        plan_->placed.begin(), plan_->placed.end(),
        [&](const tonecrate::PlacedReplacement& p) { return p.entry == entry_of_[k]; });
    const Result<tonecrate::SoundInfo> info = tonecrate::InspectVAG(prepared_[k].bytes);
    std::string line = arguments_[k].text + " -> #" + std::to_string(entry_of_[k] + 1);
    if (info) line += ": " + cli::DescribeConvertedSound(*info);
    line += cli::DescribeFoundLoop(prepared_[k].found_loop);
    line += placed->slot == placed->old_slot
                ? ", in its slot of " + std::to_string(placed->slot) + " bytes"
                : ", its slot grown from " + std::to_string(placed->old_slot) + " to " +
                      std::to_string(placed->slot) + " bytes";
    console_.Out(line + "\n");
  }
}

int Patcher::Run() {
  if (!PrepareFiles() || !ReadInputs() ||
      !(options_.from.empty() ? PrepareReplacements() : GatherFolder())) {
    return cli::kFailureStatus;
  }
  std::vector<tonecrate::Replacement> replacements;
  for (std::size_t k = 0; k < prepared_.size(); ++k) {
    replacements.push_back({entry_of_[k], prepared_[k].bytes});
  }
  Result<tonecrate::PatchPlan, tonecrate::PatchRefusal> plan =
      tonecrate::PlanPatch(wad_->bytes(), dict_->bytes(), *options_.game, replacements,
                           system_.process.ProcessorCount(), options_.field_unit);
  if (!plan) {
    const std::optional<std::size_t> entry = plan.error().entry;
    const auto argument = entry ? argument_of_.find(*entry) : argument_of_.end();
    std::string message = plan.error().error.message();
    // Fields that read in several ways are read as the modder says.
    for (std::size_t k = 0; k < plan.error().readings.size(); ++k) {
      message += (k == 0 ? ": " : " or ") + std::string("--field-unit=") +
                 FieldUnitText(plan.error().readings[k]);
    }
    if (!plan.error().readings.empty()) message += " says which";
    Report(console_,
           argument != argument_of_.end() ? arguments_[argument->second].text : options_.wad,
           message);
    return cli::kFailureStatus;
  }
  plan_ = std::move(plan).value();
  if (options_.dry_run) {
    ReportPlaced();
    ReportOutcome("nothing written (--dry-run)");
    return cli::kSuccessStatus;
  }
  // A folder that changes nothing leaves the archive itself alone.
  if (options_.in_place && !options_.from.empty() && arguments_.empty()) {
    ReportOutcome("the archive is as it was");
    return cli::kSuccessStatus;
  }
  const std::string archive_path = options_.in_place ? options_.wad : options_.output;
  const std::string dict_path = options_.in_place ? options_.dict : options_.output_dict;
  if (plan_->dictionary && dict_path.empty()) {
    Report(console_, options_.dict,
           "the pieces after a grown slot move, and their fields with them: --output-dict=FILE "
           "names where the rewritten dictionary goes");
    return cli::kFailureStatus;
  }
  if (!options_.in_place && !dict_path.empty() && !OutputsAreDistinct(archive_path, dict_path)) {
    return cli::kFailureStatus;
  }
  // Records that name no piece keep their fields, which may point where other pieces lie now.
  const std::size_t records =
      dict_->bytes().size() / tonecrate::ProfileOf(*options_.game).dictionaryEntrySize;
  if (plan_->dictionary && records > entries_.size()) {
    const std::string first = std::to_string(entries_.size() + 1);
    Report(console_, options_.dict,
           records == entries_.size() + 1
               ? "record " + first + " names no piece of the archive: its field is kept as it was"
               : "records " + first + " to " + std::to_string(records) +
                     " name no piece of the archive: their fields are kept as they were");
  }
  std::optional<StagedOutput> archive =
      Stage(DestinationOf(archive_path, archive_file_), wad_,
            [&](cli::StagedFile& staged) { return WriteArchive(staged, *plan_, *wad_); });
  if (!archive) return cli::kFailureStatus;
  std::optional<StagedOutput> dictionary;
  if (!dict_path.empty() && (plan_->dictionary || !options_.in_place)) {
    const tonecrate::ByteView bytes =
        plan_->dictionary ? tonecrate::ByteView(*plan_->dictionary) : dict_->bytes();
    dictionary = Stage(DestinationOf(dict_path, dict_file_), dict_, [&](cli::StagedFile& staged) {
      Result<void, cli::StageFailure> written = staged.Reserve(bytes.size());
      if (written) written = staged.Append(bytes);
      if (written) written = staged.Finish();
      return written;
    });
    if (!dictionary) return cli::kFailureStatus;
  }
  // What is staged holds the inputs' bytes as they were read, unless they changed since.
  if (tonecrate::Status unchanged = inputs_.CheckUnchanged(); !unchanged) {
    Report(console_, options_.wad, cli::Cause(unchanged.error()));
    return cli::kFailureStatus;
  }
  // The archive is written: with --in-place it goes, mapped no more, as Windows replaces no
  // file that is mapped; else it stays mapped until the end, which unmaps it faster.
  if (options_.in_place) {
    wad_->Close();
  } else {
    wad_->KeepMappedUntilExit();
  }
  if (options_.in_place && dictionary) {
    if (!CommitPairInPlace(*archive, *dictionary)) return cli::kFailureStatus;
  } else {
    if (!Commit(*archive, wad_)) return cli::kFailureStatus;
    if (dictionary && !Commit(*dictionary, dict_)) {
      Report(console_, dictionary->destination.path,
             "the patched archive " + archive->destination.path +
                 " is in place, its dictionary "
                 "is not");
      return cli::kFailureStatus;
    }
  }
  ReportPlaced();
  ReportOutcome("");
  return cli::kSuccessStatus;
}

}  // namespace

int RunProgram(std::span<const std::string> arguments, const platform::System& system) {
  const CommandLine command_line = ParseCommandLine(arguments);
  cli::Console console(system.terminal);
  int status = cli::kSuccessStatus;
  switch (command_line.action) {
    case Action::kUsageError:
      status = cli::ReportUsageError(console, kProgram, command_line.message);
      break;
    case Action::kShowHelp:
      console.OutOwnText(HelpText());
      break;
    case Action::kShowVersion:
      console.OutOwnText(cli::VersionScreen(kProgram));
      break;
    case Action::kPatch:
      status = Patcher(command_line.options, console, system).Run();
      break;
  }
  return cli::ConcludeRun(console, kProgram, status);
}

}  // namespace wadpatch
