// Output files written in full before they take their names.
#ifndef CLI_STAGED_FILE_H_
#define CLI_STAGED_FILE_H_

#include <functional>
#include <optional>
#include <string>

#include "cli/output_directory.h"
#include "platform/output_files.h"
#include "tonecrate/bytes.h"
#include "tonecrate/result.h"

namespace cli {

// Why staging a file failed: the error names the file's own path, never a temporary one.
struct StageFailure {
  tonecrate::Error error;
  // The data could not be read (a mapped input shrank under the write), so the failure is the
  // input's rather than the output's.
  bool data_unreadable = false;
};

// Decides whether the file found at a staged file's path may be replaced: an error refuses.
using ReplaceCheck = std::function<std::optional<tonecrate::Error>(
    const std::string& path, const platform::FileIdentity& existing)>;

// A file written in full, waiting to be given its name in an output directory: an unnamed file
// there where the file system has them, a file under a temporary name elsewhere. Either way
// nothing at the name changes until the file is committed, whatever is there then (a file, a
// link, a FIFO, a device) is replaced and never written through, a file the process may not
// write is refused as opening it would be, and a staged file dropped without being committed,
// or left by a signal that ends the process, leaves nothing behind. Its directory must outlive
// it.
class StagedFile {
 public:
  // A new, empty file in `directory` (unnamed, or under a temporary name created exclusively;
  // mode 0644 before the mask; links never followed), to be named `name`. Messages call it
  // `path`. A failure leaves nothing behind.
  static tonecrate::Result<StagedFile, StageFailure> Create(const OutputDirectory& directory,
                                                            std::string name, std::string path);
  // Create, Reserve, Append and Finish in one.
  static tonecrate::Result<StagedFile, StageFailure> Stage(const OutputDirectory& directory,
                                                           std::string name, std::string path,
                                                           tonecrate::ByteView data);

  StagedFile(StagedFile&& other) noexcept { *this = std::move(other); }
  StagedFile& operator=(StagedFile&& other) noexcept;
  ~StagedFile();

  // Gives the file the permissions, owner and group of the file named `name` beside it, as far
  // as the process may (see OutputFiles::CopyAttributes): a file that replaces another keeps
  // what the other allowed. Before the first Append, so that the bytes are never more readable
  // than they were.
  tonecrate::Result<void, StageFailure> KeepAttributesOf(const std::string& name);
  // Finish makes sure the bytes are on the disk before the file can be named: a power cut after
  // the commit finds the file whole.
  void MakeDurable() { durable_ = true; }

  // Sets aside room for the file's `size` bytes before they are written, where the file system
  // can: a disk without the room fails here, before anything is written, and the file is not
  // scattered among the others being written. Nothing where it cannot.
  tonecrate::Result<void, StageFailure> Reserve(std::uint64_t size);
  // Writes `data` after what was written before, resuming after short and interrupted writes.
  tonecrate::Result<void, StageFailure> Append(tonecrate::ByteView data);
  // Appends `size` bytes of the input file `from` at `offset`, copied by the kernel where it
  // can; where it cannot, `bytes` (the same bytes, in memory) are written instead.
  tonecrate::Result<void, StageFailure> AppendCopy(platform::Handle from, std::uint64_t offset,
                                                   tonecrate::ByteView bytes);
  // After the last Append: the file is complete. A failed close counts only when the writing
  // succeeded.
  tonecrate::Result<void, StageFailure> Finish();

  // Which file it is: after commit, the file at its name.
  const platform::FileIdentity& identity() const { return identity_; }
  // The name it takes in its directory.
  const std::string& name() const { return name_; }

  // Gives the file the name `other` in its directory instead of its own, once, after Finish,
  // replacing any file there (never a directory), and keeps it there: for a file that is to
  // take its own name later, in a step of the caller's.
  tonecrate::Status CommitAs(const std::string& other) &&;

  // Gives the file its name in one step, once, after Finish. Where the name is taken,
  // `may_replace` is asked first; a directory there is an error. A failure leaves the name as
  // it was and nothing else.
  tonecrate::Status Commit(const ReplaceCheck& may_replace) &&;

 private:
  StagedFile(const OutputDirectory& directory, std::string name, std::string path)
      : directory_(&directory), name_(std::move(name)), path_(std::move(path)) {}
  template <typename Claim>
  auto ClaimTemporaryName(Claim claim);
  tonecrate::Status Replace(const std::string& name);
  void Discard();

  const OutputDirectory* directory_ = nullptr;
  bool staged_ = false;  // something is staged, to be removed unless committed
  std::string name_;
  std::string path_;
  // The file while it is open: an unnamed file until it is named, a named one until Finish.
  std::unique_ptr<platform::OutputFiles::WritableFile> open_;
  bool unnamed_ = false;
  bool durable_ = false;
  std::string temporary_name_;  // the file's temporary name, if it has one
  platform::FileIdentity identity_;
};

}  // namespace cli

#endif  // CLI_STAGED_FILE_H_
