#include "convert.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/report.h"
#include "command_line.h"
#include "tonecrate/format.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

namespace vag2wav {
namespace {

using tonecrate::Error;
using tonecrate::Result;

// Decodes the whole sound onto `write`, looking before each block is written whether the input
// changed meanwhile. The next block is decoded while the last is written, on `threads` threads
// side by side where the job has them, so that the two take the time of the slower rather than
// of both. A failure of the input is said as the system says it, the file's name being the
// line's; a failure of the output keeps its own.
tonecrate::Status DecodeOnto(tonecrate::VAGDecoder& decoder, const tonecrate::WavFraming& framing,
                             const cli::Input* input, unsigned threads,
                             const cli::WriteBytes& write) {
  if (tonecrate::Status written = write(framing.header); !written) return written;
  const std::size_t channels = decoder.info().channels;
  decoder.UseThreads(threads);
  // On several threads a block long enough that each thread's part costs far more than handing
  // it over, and no longer than 16 threads' parts, whatever the number of processors; never
  // longer than the sound, since the blocks are made (and cleared) for each file.
  constexpr std::uint64_t kFrame = tonecrate::kSamplesPerVAGFrame;
  const std::uint64_t sound_frames = std::max<std::uint64_t>(decoder.info().frame_count, kFrame);
  const auto block_frames = static_cast<std::size_t>(std::min<std::uint64_t>(
      threads > 1 ? tonecrate::kDecodeBlockFrames * 4 * std::min(threads, 16u)
                  : tonecrate::kDecodeBlockFrames,
      (sound_frames + kFrame - 1) / kFrame * kFrame));
  struct Block {
    std::vector<std::int16_t> samples;
    std::size_t frames = 0;
    std::optional<tonecrate::Error> failure;
  };
  std::array<Block, 2> blocks;
  try {
    for (Block& block : blocks) block.samples.resize(block_frames * channels);
  } catch (const std::bad_alloc&) {
    return tonecrate::OutOfMemoryError();
  }
  // Each block goes from the decoder to the writer and back; `decoded` counts the blocks
  // decoded, `written` those written, so block n is blocks[n % 2].
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t decoded = 0;
  std::uint64_t written = 0;
  bool stop = false;
  // Decodes block n, and says whether there may be more.
  const auto decode = [&](std::uint64_t n) {
    Block& block = blocks[n % blocks.size()];
    const Result<std::size_t> frames = decoder.Read(block.samples);
    block.frames = frames ? *frames : 0;
    if (!frames) block.failure = frames.error();
    {
      const std::lock_guard<std::mutex> held(lock);
      ++decoded;
    }
    changed.notify_all();
    return frames && *frames != 0;
  };
  // Ahead on a thread of its own, where one can be started and the sound is more than one
  // block (a file of one block has nothing to overlap, and a thread started per small file
  // costs more than its decoding); else each block in its turn, on this one, with the same bytes.
  std::optional<std::thread> decoding;
  try {
    if (sound_frames > block_frames)
      decoding.emplace([&] {
        for (std::uint64_t n = 0;; ++n) {
          {
            std::unique_lock<std::mutex> held(lock);
            changed.wait(held, [&] { return stop || n < written + blocks.size(); });
            if (stop) return;
          }
          if (!decode(n)) return;
        }
      });
  } catch (const std::system_error&) {
    decoding.reset();
  }
  tonecrate::Status result;
  std::vector<std::uint8_t> scratch;
  for (std::uint64_t n = 0;; ++n) {
    if (decoding) {
      std::unique_lock<std::mutex> held(lock);
      changed.wait(held, [&] { return n < decoded; });
    } else {
      decode(n);
    }
    Block& block = blocks[n % blocks.size()];
    if (block.failure) {
      result = Error(cli::Cause(*block.failure), block.failure->code());
      break;
    }
    if (block.frames == 0) break;
    if (input != nullptr) {
      if (tonecrate::Status unchanged = input->CheckUnchanged(); !unchanged) {
        result = Error(cli::Cause(unchanged.error()));
        break;
      }
    }
    const std::span<const std::int16_t> samples =
        std::span(block.samples).first(block.frames * channels);
    if (tonecrate::Status out = write(tonecrate::WavSampleBytes(samples, scratch)); !out) {
      result = std::move(out);
      break;
    }
    {
      const std::lock_guard<std::mutex> held(lock);
      ++written;
    }
    changed.notify_all();
  }
  {
    const std::lock_guard<std::mutex> held(lock);
    stop = true;
  }
  changed.notify_all();
  if (decoding) decoding->join();
  if (!result) return result;
  return write(framing.trailer);
}

}  // namespace

Result<cli::BatchConverted, Error> Convert(const platform::System& system,
                                           const cli::BatchJob& job) {
  Result<cli::Input> input =
      cli::OpenBatchInput(system, job.input, cli::InputAccess::kAtOffsets, cli::VagFileBound());
  if (!input) return Error(cli::Cause(input.error()), input.error().code());
  Result<tonecrate::VAGDecoder> decoder = input->source() != nullptr
                                              ? tonecrate::VAGDecoder::Open(*input->source())
                                              : tonecrate::VAGDecoder::Open(input->bytes());
  if (!decoder) return Error(cli::Cause(decoder.error()), decoder.error().code());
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
  return cli::StageOutput(system, job, std::move(converted), wav->size,
                          [decoding, wav, threads = job.threads](const cli::WriteBytes& write,
                                                                 const cli::BatchConverted& done) {
                            // Standard input was read whole: only a file read at offsets can change
                            // under the decoding.
                            const cli::Input* from =
                                done.input->path() != cli::kStandardStream ? &*done.input : nullptr;
                            return DecodeOnto(*decoding, *wav, from, threads, write);
                          });
}

}  // namespace vag2wav
