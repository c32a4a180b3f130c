#include "convert.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "cli/report.h"
#include "cli/wav_encoding.h"
#include "tonecrate/encode.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

namespace wav2vag {
namespace {

// The file as its progress names it.
cli::EncodingProgress ProgressOf(const cli::BatchJob& job, std::uint32_t sample_rate) {
  const std::string file = job.input == cli::kStandardStream ? "stdin" : job.input;
  return cli::TimedProgress(job.show_progress, std::string(kProgram.name) + ": " + file,
                            sample_rate);
}

}  // namespace

using tonecrate::Error;
using tonecrate::Result;

Result<cli::BatchConverted, Error> Convert(const platform::System& system, const Options& options,
                                           const tonecrate::SoundSlot* slot,
                                           const cli::BatchJob& job) {
  Result<cli::Input> input = cli::OpenBatchInput(system, job.input, cli::InputAccess::kAsItComes);
  if (!input) return Error(cli::Cause(input.error()), input.error().code());
  Result<tonecrate::WavReader> reader = cli::OpenWavReader(*input);
  if (!reader) return Error(cli::Cause(reader.error()), reader.error().code());
  // The name the VAG header holds: the input's, without its folder and its extension.
  const std::string name =
      job.input == cli::kStandardStream ? std::string() : cli::NameWithoutExtension(job.input);
  // The two channels of a stereo sound are encoded side by side; the file stays in the pieces
  // the encoder made it in until it is written.
  const tonecrate::WavFormat& format = reader->format();
  Result<cli::VAGFromWav> encoded = cli::EncodeVAGFromWav(
      *reader,
      {options.quality, options.loop, options.no_loop, options.crossfade, slot,
       tonecrate::ProfileOf(options.game.value_or(1)).byte_order, name, 2},
      ProgressOf(job, format.sample_rate), true);
  if (!encoded) return Error(cli::Cause(encoded.error()), encoded.error().code());
  // A file written to while it was read may have given some old bytes and some new; from a
  // stream, what was read is what is encoded.
  if (tonecrate::Status unchanged = input->CheckUnchanged(); !unchanged) {
    return Error(cli::Cause(unchanged.error()));
  }
  tonecrate::SoundInfo info;
  info.sample_rate = format.sample_rate;
  info.channels = format.channels;
  info.frame_count = encoded->vag.frame_count;
  info.loop = encoded->vag.loop;

  cli::BatchConverted converted;
  converted.description = cli::DescribeSound(info) + cli::DescribeFoundLoop(encoded->found_loop);
  if (encoded->cut_short) converted.warning = "the " + cli::DescribeCutShort(*encoded->cut_short);
  converted.input = std::move(input).value();
  std::shared_ptr<const tonecrate::VAGEncoder> file = std::move(encoded->kept);
  return cli::StageOutput(system, job, std::move(converted), file->file_size(),
                          [file](const cli::WriteBytes& write, const cli::BatchConverted&) {
                            return file->WriteFile(write);
                          });
}

}  // namespace wav2vag
