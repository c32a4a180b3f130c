// The input files of a run, each held with the errors the run reports for it, for as long as
// its bytes are used.
#ifndef CLI_INPUTS_H_
#define CLI_INPUTS_H_

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "cli/input_file.h"
#include "platform/input_files.h"
#include "tonecrate/bytes.h"
#include "tonecrate/result.h"

namespace cli {

class Input {
 public:
  // The file at `path`, mapped where it can be, read elsewhere. A read of the mapping that
  // faults (the file shrank) ends the process with `fault_lines`. Every error is wrapped in
  // `context` ("failed to read WAD file: "); `description` is how a refusal names the file
  // ("the WAD file being read (a.wad)").
  static tonecrate::Result<Input> Map(platform::InputFiles& files, std::string path,
                                      std::string context, std::string description,
                                      platform::InputFiles::FaultLines fault_lines,
                                      const StreamBound& bound = {});
  // The same, opened to be read at offsets where it is a regular file (see FileSource), read
  // into memory elsewhere: nothing mapped, so that a file that shrinks fails this input alone.
  static tonecrate::Result<Input> Open(platform::InputFiles& files, std::string path,
                                       std::string context, std::string description,
                                       const StreamBound& bound = {});
  // The same, but anything other than a regular file read once as it comes (see FileStream),
  // standard input too where `path` is "-".
  static tonecrate::Result<Input> OpenAsItComes(platform::InputFiles& files, std::string path,
                                                std::string context, std::string description);
  // The same, read into memory: a copy, which no later change to the file reaches.
  static tonecrate::Result<Input> Read(platform::InputFiles& files, std::string path,
                                       std::string context, std::string description,
                                       const StreamBound& bound = {});
  // Standard input, read into memory; it is called "stdin".
  static tonecrate::Result<Input> ReadStandardInput(platform::InputFiles& files,
                                                    std::string context, std::string description,
                                                    const StreamBound& bound = {});

  // The error of a read of `path` that failed because the file shrank meanwhile.
  static tonecrate::Error ShrunkError(std::string_view context, const std::string& path);

  // The bytes in memory, or the file read at offsets: one of the two.
  tonecrate::ByteView bytes() const { return file_.bytes(); }
  FileSource* source() const { return file_.source(); }
  FileStream* stream() const { return file_.stream(); }
  // See InputFile::handle.
  std::optional<platform::Handle> handle() const { return file_.handle(); }
  // What the file was when it was opened, where it is a regular file.
  const std::optional<platform::FileIdentity>& identity() const { return file_.identity(); }
  const std::string& path() const { return path_; }

  tonecrate::Error Shrunk() const { return ShrunkError(context_, path_); }
  // The error when the mapped file changed since it was mapped, or nothing.
  tonecrate::Status CheckUnchanged() const;
  // The error for an output file at `path`, found there as `found`, that is this input: it must
  // not be replaced. Nothing when it is another file.
  std::optional<tonecrate::Error> Refusal(const std::string& path,
                                          const platform::FileIdentity& found) const;

  // See InputFile::KeepMappedUntilExit and InputFile::Close.
  void KeepMappedUntilExit() { file_.KeepMappedUntilExit(); }
  void Close() { file_.Close(); }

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
  Input& Add(Input input) { return inputs_.emplace_back(std::move(input)); }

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
