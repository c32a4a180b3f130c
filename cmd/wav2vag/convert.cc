#include "convert.h"

#include <memory>
#include <vector>

#include "cli/file_error.h"
#include "cli/file_name.h"
#include "cli/report.h"
#include "platform/retry.h"
#include "tonecrate/encode.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

namespace wav2vag {
namespace {

using tonecrate::Error;
using tonecrate::Result;

// The name the VAG header holds: the input's, without its folder and its extension.
std::string SoundName(const std::string& input) {
  if (input == cli::kStandardStream) return {};
  const std::size_t separator = input.find_last_of(cli::kPathSeparators);
  std::string name = input.substr(separator == std::string::npos ? 0 : separator + 1);
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    name.resize(dot);
  }
  return name;
}

}  // namespace

Result<cli::BatchConverted, Error> Convert(const platform::System& system,
                                           const cli::Console& console, const Options& options,
                                           const cli::BatchJob& job) {
  Result<cli::Input> input = cli::OpenBatchInput(kProgram, system, console, job.input);
  if (!input) return Error(cli::Cause(input.error()), input.error().code());
  Result<tonecrate::WavSound> wav = tonecrate::ReadWAV(input->bytes());
  if (!wav) return std::move(wav).error();
  // The samples are copies now: a change to the file since it was mapped spoils them.
  if (tonecrate::Status unchanged = input->CheckUnchanged(); !unchanged) {
    return Error(cli::Cause(unchanged.error()));
  }
  if (wav->channels > 2) {
    return Error("the WAV file has " + std::to_string(wav->channels) +
                 " channels; a VAG file holds one or two");
  }
  tonecrate::PcmSound sound;
  sound.sample_rate = wav->sample_rate;
  sound.channels = wav->channels;
  sound.samples = wav->samples;
  sound.loop = options.no_loop ? std::nullopt : options.loop ? options.loop : wav->loop;
  const std::string name = SoundName(job.input);
  sound.name = name;
  Result<tonecrate::EncodedVAG> encoded = tonecrate::EncodeVAG(sound, {options.quality});
  if (!encoded) return std::move(encoded).error();
  const Result<tonecrate::SoundInfo> info = tonecrate::InspectVAG(encoded->file);
  if (!info) return Error("the VAG file made reads back wrong: " + info.error().message());

  cli::BatchConverted converted;
  converted.description = cli::DescribeSound(*info);
  converted.input = std::move(input).value();
  auto file = std::make_shared<std::vector<std::uint8_t>>(std::move(encoded->file));
  if (job.to_stdout) {
    converted.write_to_stdout = [file](platform::Terminal& terminal,
                                       const cli::BatchConverted&) -> tonecrate::Status {
      const std::optional<platform::SystemError> failure =
          platform::WriteEvery(tonecrate::ByteView(*file), [&](tonecrate::ByteView rest) {
            return terminal.WriteStream(platform::Terminal::Stream::kOutput, rest);
          });
      if (failure) return cli::FileSystemError("write", "stdout", *failure);
      return {};
    };
    return converted;
  }
  return cli::StageOutput(
      system, job, std::move(converted), [&](cli::StagedFile& staged, const cli::BatchConverted&) {
        Result<void, cli::StageFailure> appended = staged.Append(tonecrate::ByteView(*file));
        if (!appended) return tonecrate::Status(std::move(appended).error().error);
        return tonecrate::Status();
      });
}

}  // namespace wav2vag
