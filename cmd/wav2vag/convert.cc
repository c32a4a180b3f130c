#include "convert.h"

#include <memory>
#include <vector>

#include "cli/report.h"
#include "cli/wav_encoding.h"
#include "tonecrate/encode.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

namespace wav2vag {

using tonecrate::Error;
using tonecrate::Result;

Result<cli::BatchConverted, Error> Convert(const platform::System& system, const Options& options,
                                           const tonecrate::SoundSlot* slot,
                                           const cli::BatchJob& job) {
  Result<cli::Input> input = cli::OpenBatchInput(system, job.input, cli::InputAccess::kWhole);
  if (!input) return Error(cli::Cause(input.error()), input.error().code());
  // The name the VAG header holds: the input's, without its folder and its extension.
  const std::string name =
      job.input == cli::kStandardStream ? std::string() : cli::NameWithoutExtension(job.input);
  Result<tonecrate::EncodedVAG> encoded = cli::EncodeWavFile(
      input->bytes(), {options.quality, options.loop, options.no_loop, slot,
                       tonecrate::ProfileOf(options.game.value_or(1)).byte_order, name});
  if (!encoded) return std::move(encoded).error();
  const Result<tonecrate::SoundInfo> info = tonecrate::InspectVAG(encoded->file);
  if (!info) return Error("the VAG file made reads back wrong: " + info.error().message());

  cli::BatchConverted converted;
  converted.description = cli::DescribeSound(*info);
  converted.input = std::move(input).value();
  auto file = std::make_shared<std::vector<std::uint8_t>>(std::move(encoded->file));
  return cli::StageOutput(system, job, std::move(converted), file->size(),
                          [file](const cli::WriteBytes& write, const cli::BatchConverted&) {
                            return write(tonecrate::ByteView(*file));
                          });
}

}  // namespace wav2vag
