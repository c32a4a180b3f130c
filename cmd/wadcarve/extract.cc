#include "wadcarve/extract.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "toolkit/file_name.h"
#include "toolkit/ordered_jobs.h"
#include "toolkit/quote.h"

namespace wadcarve {
namespace {

using tonecrate::Error;
using tonecrate::Result;

constexpr std::string_view kWriteContext = "failed to write VAG file: ";

// Everything that can be done for an entry before it is moved into place: its checks and its
// staged file. The error is the run's whole error.
Result<toolkit::StagedFile, Error> Prepare(const tonecrate::VAGEntry& entry,
                                           const std::string& entry_path,
                                           const toolkit::OutputDirectory& directory,
                                           const ExtractInputs& inputs) {
  if (const std::optional<toolkit::FileNameProblem> problem =
          toolkit::FindFileNameProblem(entry.Name + ".VAGp", toolkit::kHostFileNameRules)) {
    if (*problem == toolkit::FileNameProblem::kSeparator) {
      return Error::Wrap(kWriteContext,
                         Error("name " + toolkit::Quote(entry.Name) + " holds a path separator"));
    }
    return Error::Wrap(kWriteContext, toolkit::FileSystemError("open", entry_path,
                                                               toolkit::ReservedFileNameError()));
  }
  if (const toolkit::SystemResult<void> usable = directory.system().CheckPath(entry_path);
      !usable) {
    return Error::Wrap(kWriteContext, toolkit::FileSystemError("open", entry_path, usable.error()));
  }
  Result<toolkit::StagedFile, toolkit::StageFailure> staged =
      toolkit::StagedFile::Stage(directory, entry.Name + ".VAGp", entry_path, entry.Data);
  if (staged) return std::move(staged).value();
  // The data is a view of the WAD: where it cannot be read, the WAD shrank.
  if (staged.error().data_unreadable) return inputs.wad->Shrunk();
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
                          const std::string& output_path, const ExtractInputs& inputs,
                          toolkit::Console& console, toolkit::SystemCalls& system) {
  if (tonecrate::Status made = toolkit::CreateMissingDirectory(system, output_path); !made) {
    return Error::Wrap("failed to create output directory: ", std::move(made).error());
  }
  const toolkit::OutputDirectory directory = toolkit::OutputDirectory::Open(system, output_path);
  const auto entry_path = [&](std::size_t i) {
    return output_path + "/" + entries[i].Name + ".VAGp";
  };
  // Asked before anything is written at an entry's path that is taken.
  const toolkit::ReplaceCheck never_an_input =
      [&](const std::string& path, const toolkit::FileIdentity& found) -> std::optional<Error> {
    for (const Input* input : {inputs.wad, inputs.dict}) {
      if (input->file.identity() == found) {
        return Error(path + " is the " + input->role + " being read (" + input->path + ")");
      }
    }
    return std::nullopt;
  };
  // The files are staged on the worker threads and put in place here, in WAD order: the first
  // failure stops the run where a single thread would stop, and the files staged beyond it
  // are dropped.
  const unsigned threads = WriteThreads(entries, system.ProcessorCount());
  tonecrate::Status status;
  std::string line;
  toolkit::RunInOrder<Result<toolkit::StagedFile, Error>>(
      entries.size(), threads, 2 * std::size_t{threads},
      [&](std::size_t i) -> Result<toolkit::StagedFile, Error> {
        // On a worker thread, where an exception would end the process.
        try {
          return Prepare(entries[i], entry_path(i), directory, inputs);
        } catch (const std::bad_alloc&) {
          return Error::Wrap(kWriteContext, tonecrate::OutOfMemoryError());
        }
      },
      [&](std::size_t i, Result<toolkit::StagedFile, Error>& staged, bool alone) {
        // Files staged ahead may be what the disk lacked: without them the file may fit, as it
        // would on one thread.
        if (!staged && !alone &&
            staged.error().code() == tonecrate::ErrorCode::kResourceExhausted) {
          return toolkit::Taken::kRedoAlone;
        }
        line.assign("writing VAG file to ").append(entry_path(i)).append("\n");
        console.Out(line);
        if (!staged) {
          status = std::move(staged).error();
          return toolkit::Taken::kStop;
        }
        // The staged bytes are the WAD's as they were at the open, unless it changed since.
        if (tonecrate::Status unchanged = inputs.wad->CheckUnchanged(); !unchanged) {
          status = std::move(unchanged);
          return toolkit::Taken::kStop;
        }
        if (tonecrate::Status moved = std::move(staged).value().Commit(never_an_input); !moved) {
          status = Error::Wrap(kWriteContext, std::move(moved).error());
          return toolkit::Taken::kStop;
        }
        return toolkit::Taken::kNext;
      });
  if (!status) return status;
  console.Out("wrote " + std::to_string(entries.size()) + " VAG files to " + output_path + "\n");
  return {};
}

}  // namespace wadcarve
