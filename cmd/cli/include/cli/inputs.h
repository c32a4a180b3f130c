// The input files of a run, each held with the errors the run reports for it, for as long as
// its bytes are used.
#ifndef CLI_INPUTS_H_
#define CLI_INPUTS_H_

#include <deque>
#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/input_file.h"
#include "platform/file_system.h"
#include "tonecrate/bytes.h"
#include "tonecrate/result.h"

namespace cli {

class Input {
 public:
  // The file at `path`, mapped where it can be (a read that faults, the file having shrunk,
  // then ends the process with Shrunk()'s line, as `console` shows it) or read. Every error is
  // wrapped in `context` ("failed to read WAD file: "); `description` is how a refusal names
  // the file ("the WAD file being read (a.wad)").
  static tonecrate::Result<Input> Map(platform::FileSystem& files, const Console& console,
                                      std::string path, std::string context,
                                      std::string description);
  // The same, read into memory: a copy, which no later change to the file reaches.
  static tonecrate::Result<Input> Read(platform::FileSystem& files, std::string path,
                                       std::string context, std::string description);

  tonecrate::ByteView bytes() const { return file_.bytes(); }
  const std::string& path() const { return path_; }

  // The error of a read of the file that failed because it shrank meanwhile.
  tonecrate::Error Shrunk() const;
  // The error when the mapped file changed since it was mapped, or nothing.
  tonecrate::Status CheckUnchanged() const;
  // The error for an output file at `path`, found there as `found`, that is this input: it must
  // not be replaced. Nothing when it is another file.
  std::optional<tonecrate::Error> Refusal(const std::string& path,
                                          const platform::FileIdentity& found) const;

  // See InputFile::KeepMappedUntilExit.
  void KeepMappedUntilExit() { file_.KeepMappedUntilExit(); }

 private:
  Input(InputFile file, std::string path, std::string context, std::string description)
      : file_(std::move(file)),
        path_(std::move(path)),
        context_(std::move(context)),
        description_(std::move(description)) {}

  InputFile file_;
  std::string path_;
  std::string context_;
  std::string description_;
};

// The inputs of a run, in the order they were added; none moves while the set lives.
class InputSet {
 public:
  const Input& Add(Input input) { return inputs_.emplace_back(std::move(input)); }

  // The refusal of the first input that an output at `path`, found there as `found`, would
  // replace, or nothing.
  std::optional<tonecrate::Error> Refusal(const std::string& path,
                                          const platform::FileIdentity& found) const;
  // The first input's error for having changed since it was mapped, or nothing.
  tonecrate::Status CheckUnchanged() const;
  void KeepMappedUntilExit();

 private:
  std::deque<Input> inputs_;
};

}  // namespace cli

#endif  // CLI_INPUTS_H_
