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

// Sample frames decoded and written at a time: a few hundred KiB, whatever the file's size.
constexpr std::size_t kBlockFrames = 28 * 2048;

// Decodes the whole sound onto `write` (header, blocks of samples, trailer), looking before
// each block whether the input changed meanwhile.
template <typename Write>
tonecrate::Status DecodeOnto(tonecrate::VAGDecoder& decoder, const tonecrate::WavFraming& framing,
                             const cli::Input* input, const Write& write) {
  if (tonecrate::Status written = write(framing.header); !written) return written;
  std::vector<std::int16_t> samples(kBlockFrames * decoder.info().channels);
  std::vector<std::uint8_t> scratch;
  while (true) {
    const Result<std::size_t> frames = decoder.Read(samples);
    if (!frames) return Error(cli::Cause(frames.error()));
    if (*frames == 0) break;
    if (input != nullptr) {
      if (tonecrate::Status unchanged = input->CheckUnchanged(); !unchanged) {
        return Error(cli::Cause(unchanged.error()));
      }
    }
    const std::span<const std::int16_t> block =
        std::span(samples).first(*frames * decoder.info().channels);
    if (tonecrate::Status written = write(tonecrate::WavSampleBytes(block, scratch)); !written) {
      return written;
    }
  }
  return write(framing.trailer);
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
