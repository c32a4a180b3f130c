#include "extract.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "cli/file_error.h"
#include "cli/file_name.h"
#include "cli/ordered_jobs.h"
#include "cli/output_directory.h"
#include "cli/staged_file.h"
#include "platform/system_error.h"

namespace wadcarve {
namespace {

using tonecrate::Error;
using tonecrate::Result;

constexpr std::string_view kWriteContext = "failed to write VAG file: ";

// Everything that can be done for an entry before it is moved into place: its checks and its
// staged file. The error is the run's whole error.
Result<cli::StagedFile, Error> Prepare(const tonecrate::VAGEntry& entry,
                                       const std::string& entry_path,
                                       const cli::OutputDirectory& directory,
                                       const cli::Input& wad) {
  if (const std::optional<cli::FileNameProblem> problem =
          cli::FindFileNameProblem(entry.Name + ".VAGp", cli::kHostFileNameRules)) {
    if (*problem == cli::FileNameProblem::kSeparator) {
      return Error::Wrap(kWriteContext, Error(cli::SeparatorRefusal(entry.Name)));
    }
    return Error::Wrap(kWriteContext,
                       cli::FileSystemError("open", entry_path, platform::ReservedFileNameError()));
  }
  if (const platform::SystemResult<void> usable = directory.files().CheckPath(entry_path);
      !usable) {
    return Error::Wrap(kWriteContext, cli::FileSystemError("open", entry_path, usable.error()));
  }
  Result<cli::StagedFile, cli::StageFailure> staged =
      cli::StagedFile::Stage(directory, entry.Name + ".VAGp", entry_path, entry.Data);
  if (staged) return std::move(staged).value();
  // The data is a view of the WAD: where it cannot be read, the WAD shrank.
  if (staged.error().data_unreadable) return wad.Shrunk();
  return Error::Wrap(kWriteContext, std::move(staged).error().error);
}

// The writing threads share the output directory, whose lock makes more than two of them
// slower on small files; on larger files the writing of the data pays for more threads.
unsigned WriteThreads(const std::vector<tonecrate::VAGEntry>& entries, unsigned processors) {
  constexpr std::uint64_t kBytesPerThread = 64 * 1024;
  std::uint64_t total = 0;
  for (const tonecrate::VAGEntry& entry : entries) total += entry.Data.size();
  const std::uint64_t average = total / std::max<std::uint64_t>(entries.size(), 1);
  const auto wanted = static_cast<unsigned>(
      std::clamp<std::uint64_t>(average / kBytesPerThread, 2, kMaxWriteThreads));
  return std::min(wanted, processors);
}

}  // namespace

tonecrate::Status Extract(const std::vector<tonecrate::VAGEntry>& entries,
                          const std::string& output_path, const cli::InputSet& inputs,
                          const cli::Input& wad, cli::Console& console,
                          const platform::System& system) {
  if (tonecrate::Status made = cli::CreateOutputDirectory(system.outputs, output_path); !made) {
    return made;
  }
  const cli::OutputDirectory directory(system.outputs, output_path,
                                       cli::TemporaryOwner{"wadcarve", system.process});
  directory.RemoveDeadRunsFiles();
  const auto entry_path = [&](std::size_t i) {
    return output_path + "/" + entries[i].Name + ".VAGp";
  };
  // Asked before anything is written at an entry's path that is taken.
  const cli::ReplaceCheck never_an_input = [&](const std::string& path,
                                               const platform::FileIdentity& found) {
    return inputs.Refusal(path, found);
  };
  // The files are staged on the worker threads and put in place here, in WAD order: the first
  // failure stops the run where a single thread would stop, and the files staged beyond it
  // are dropped.
  const unsigned threads = WriteThreads(entries, system.process.ProcessorCount());
  tonecrate::Status status;
  std::string line;
  std::optional<std::size_t> announced;  // the last file whose line is out
  cli::RunInOrder<Result<cli::StagedFile, Error>>(
      entries.size(), threads, 2 * std::size_t{threads},
      [&](std::size_t i) -> Result<cli::StagedFile, Error> {
        // On a worker thread, where an exception would end the process.
        try {
          return Prepare(entries[i], entry_path(i), directory, wad);
        } catch (const std::bad_alloc&) {
          return Error::Wrap(kWriteContext, tonecrate::OutOfMemoryError());
        }
      },
      [&](std::size_t i, Result<cli::StagedFile, Error>& staged, bool alone) {
        // Files staged ahead may hold what the disk lacked, for the file or for its name:
        // without them it may fit, as it would on one thread.
        if (!staged && cli::RedoAloneFor(staged.error(), alone)) return cli::Taken::kRedoAlone;
        // Once for each file, also where its name is redone.
        if (announced != i) {
          line.assign("writing VAG file to ").append(entry_path(i)).append("\n");
          console.Out(line);
          announced = i;
        }
        if (!staged) {
          status = std::move(staged).error();
          return cli::Taken::kStop;
        }
        // The staged bytes are the WAD's as they were at the start, unless it changed since.
        if (tonecrate::Status unchanged = inputs.CheckUnchanged(); !unchanged) {
          status = std::move(unchanged);
          return cli::Taken::kStop;
        }
        tonecrate::Status moved = std::move(staged).value().Commit(never_an_input);
        if (!moved && cli::RedoAloneFor(moved.error(), alone)) return cli::Taken::kRedoAlone;
        if (!moved) {
          status = Error::Wrap(kWriteContext, std::move(moved).error());
          return cli::Taken::kStop;
        }
        return cli::Taken::kNext;
      });
  if (!status) return status;
  console.Out("wrote " + std::to_string(entries.size()) + " VAG files to " + output_path + "\n");
  return {};
}

}  // namespace wadcarve
