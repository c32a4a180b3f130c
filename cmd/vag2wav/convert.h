// One file's conversion, in two halves: what a worker thread does (read, decode and write the
// WAV file in blocks, staged) and what the calling thread does in the order of the arguments
// (put the file in place, print its line).
#ifndef VAG2WAV_CONVERT_H_
#define VAG2WAV_CONVERT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cli/console.h"
#include "cli/inputs.h"
#include "cli/output_directory.h"
#include "cli/staged_file.h"
#include "platform/system.h"
#include "tonecrate/result.h"
#include "tonecrate/sound.h"

namespace vag2wav {

// Where FILE's WAV file goes: its name, FILE's with ".wav" in place of the extension, in
// `output_directory`, or beside FILE when that is empty. The path is written with the
// separator the directory is written with, and no second one after a separator.
struct WavLocation {
  std::string directory;  // as the system takes it: "." for the working directory
  std::string name;
  std::string path;  // for the messages
};
WavLocation WavLocationFor(const std::string& input, const std::string& output_directory);

// How a file is to be converted.
struct Job {
  std::string input;  // as given; "-" for standard input
  WavLocation output;
  // The directory every WAV file goes into, or null when each goes beside its input.
  std::shared_ptr<const cli::OutputDirectory> directory;
  bool describe_only = false;
  bool to_stdout = false;  // written by WriteToStandardOutput instead
};

struct Converted {
  // The file converted, held until its WAV file is in place, which must not replace it.
  std::optional<cli::Input> input;
  std::string description;
  // With describe_only: what a conversion would refuse, if anything.
  std::optional<tonecrate::Error> refusal;
  // The directory the WAV file is staged in, which outlives the staged file.
  std::shared_ptr<const cli::OutputDirectory> directory;
  std::optional<cli::StagedFile> staged;
  // With to_stdout: what is ready to be decoded onto standard output.
  std::optional<tonecrate::VAGDecoder> decoder;
  std::optional<tonecrate::WavFraming> framing;
};

// Reads and inspects one file and, unless it is only to be described or goes to standard
// output, decodes it into a staged WAV file a block at a time. The error is the file's message,
// without the file's name.
tonecrate::Result<Converted, tonecrate::Error> Convert(const platform::System& system,
                                                       const cli::Console& console, const Job& job);

// Decodes a converted file onto standard output, a block at a time.
tonecrate::Status WriteToStandardOutput(Converted& converted, platform::Terminal& terminal);

// The WAV files put in place in this run, by identity, with the input each was made from, so
// that no later file of the run replaces one.
using WrittenFiles = std::map<std::pair<std::uint64_t, std::uint64_t>, std::string>;

// Puts a staged WAV file in place: a file at its path is replaced only with `force`, and never
// when it is the input itself or a WAV file written earlier in the run.
tonecrate::Status Commit(Converted& converted, bool force, WrittenFiles& written);

}  // namespace vag2wav

#endif  // VAG2WAV_CONVERT_H_
