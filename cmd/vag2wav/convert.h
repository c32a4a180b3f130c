// One file's conversion, in two halves: what a worker thread does (read, decode, encode, stage)
// and what the calling thread does in the order of the arguments (put the file in place, print
// its line).
#ifndef VAG2WAV_CONVERT_H_
#define VAG2WAV_CONVERT_H_

#include <memory>
#include <optional>
#include <string>

#include "cli/inputs.h"
#include "cli/output_directory.h"
#include "cli/staged_file.h"
#include "platform/file_system.h"
#include "tonecrate/result.h"
#include "tonecrate/sound.h"

namespace vag2wav {

// Where FILE's WAV file goes: its name, FILE's with ".wav" in place of the extension, in
// `output_directory`, or beside FILE when that is empty.
struct WavLocation {
  std::string directory;  // as the system takes it: "." for the working directory
  std::string name;
  std::string path;  // for the messages
};
WavLocation WavLocationFor(const std::string& input, const std::string& output_directory);

// "22050 Hz, mono, 0.40 s", then the loop and what was wrong with the data, if anything.
std::string Describe(const tonecrate::Sound& sound);

struct Converted {
  // The file converted, held until its WAV file is in place, which must not replace it.
  cli::Input input;
  std::string output;
  std::string description;
  // The directory the WAV file is staged in, which outlives the staged file.
  std::shared_ptr<const cli::OutputDirectory> directory;
  std::optional<cli::StagedFile> staged;  // none when only described
};

// Reads, decodes and, unless `describe_only`, encodes and stages one file, in `directory`
// when that is given (the output directory of every file), or else in a directory opened for
// it.
tonecrate::Result<Converted, tonecrate::Error> Convert(
    platform::FileSystem& files, const std::string& input, const WavLocation& output,
    std::shared_ptr<const cli::OutputDirectory> directory, bool describe_only);

// Puts a staged WAV file in place: a file at its path is replaced only with `force`, and never
// when it is the input itself.
tonecrate::Status Commit(Converted& converted, bool force);

}  // namespace vag2wav

#endif  // VAG2WAV_CONVERT_H_
