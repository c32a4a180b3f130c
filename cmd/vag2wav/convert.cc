#include "convert.h"

#include <memory>
#include <span>
#include <vector>

#include "cli/report.h"
#include "command_line.h"
#include "tonecrate/sound.h"

namespace vag2wav {
namespace {

using tonecrate::Error;
using tonecrate::Result;

// Decodes the whole sound onto `write`, looking before each block is written whether the input
// changed meanwhile. A failure of the input is said as the system says it, the file's name
// being the line's; a failure of the output keeps its own.
tonecrate::Status DecodeOnto(tonecrate::VAGDecoder& decoder, const tonecrate::WavFraming& framing,
                             const cli::Input* input, const cli::WriteBytes& write) {
  bool output_failed = false;
  tonecrate::Status decoded =
      tonecrate::WriteWAV(decoder, framing, [&](tonecrate::ByteView bytes) -> tonecrate::Status {
        if (input != nullptr) {
          if (tonecrate::Status unchanged = input->CheckUnchanged(); !unchanged) {
            return unchanged;
          }
        }
        tonecrate::Status written = write(bytes);
        output_failed = !written;
        return written;
      });
  if (!decoded && !output_failed) return Error(cli::Cause(decoded.error()));
  return decoded;
}

}  // namespace

Result<cli::BatchConverted, Error> Convert(const platform::System& system,
                                           const cli::BatchJob& job) {
  Result<cli::Input> input = cli::OpenBatchInput(system, job.input, cli::InputAccess::kAtOffsets);
  if (!input) return Error(cli::Cause(input.error()), input.error().code());
  Result<tonecrate::VAGDecoder> decoder = input->source() != nullptr
                                              ? tonecrate::VAGDecoder::Open(*input->source())
                                              : tonecrate::VAGDecoder::Open(input->bytes());
  if (!decoder) return Error(cli::Cause(decoder.error()));
  cli::BatchConverted converted;
  // --info describes the whole file; a conversion warns apart of what the file lacks.
  converted.description = job.describe_only ? cli::DescribeSound(decoder->info())
                                            : cli::DescribeConvertedSound(decoder->info());
  if (!job.describe_only) converted.warning = cli::DescribeShortfall(decoder->info());
  Result<tonecrate::WavFraming> framing = tonecrate::FrameWAV(decoder->info());
  converted.input = std::move(input).value();
  if (job.describe_only) {
    if (!framing) converted.refusal = std::move(framing).error();
    return converted;
  }
  if (!framing) return std::move(framing).error();
  // Shared with the writing, which a function object holds until the output's turn comes.
  auto decoding = std::make_shared<tonecrate::VAGDecoder>(std::move(decoder).value());
  auto wav = std::make_shared<tonecrate::WavFraming>(std::move(framing).value());
  return cli::StageOutput(
      system, job, std::move(converted), wav->size,
      [decoding, wav](const cli::WriteBytes& write, const cli::BatchConverted& done) {
        // Standard input was read whole: only a file read at offsets can change under the
        // decoding.
        const cli::Input* from =
            done.input->path() != cli::kStandardStream ? &*done.input : nullptr;
        return DecodeOnto(*decoding, *wav, from, write);
      });
}

}  // namespace vag2wav
