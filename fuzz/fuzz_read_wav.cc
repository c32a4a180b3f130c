// Reads arbitrary bytes as a WAV file, from memory and as a stream that comes in pieces, and
// where that works encodes the sound as a VAG file and reads that back: never a crash or a read
// outside the input (the sanitizers watch); the two ways of reading give the same sound or the
// same error; the VAG file always decodes to the sound's rate and channels, its length rounded
// up to whole frames.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "require.h"
#include "tonecrate/encode.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

namespace {

// The input a few bytes at a time, as a pipe gives it.
class Pieces final : public tonecrate::ByteStream {
 public:
  explicit Pieces(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  tonecrate::Result<std::size_t> Read(std::span<std::uint8_t> out) override {
    const std::size_t count = std::min(out.size(), bytes_.size() - at_);
    if (count > 0) std::memcpy(out.data(), bytes_.data() + at_, count);
    at_ += count;
    return count;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
};

// The sound read from the stream in blocks of 3 sample frames, or its error's message.
tonecrate::Result<std::vector<std::int16_t>> ReadStream(const std::vector<std::uint8_t>& file) {
  Pieces pieces(file);
  tonecrate::Result<tonecrate::WavReader> reader = tonecrate::WavReader::Open(pieces);
  if (!reader) return std::move(reader).error();
  std::vector<std::int16_t> samples;
  std::vector<std::int16_t> block(3 * reader->format().channels);
  for (;;) {
    tonecrate::Result<std::size_t> read = reader->Read(block);
    if (!read) return std::move(read).error();
    if (*read == 0) return samples;
    samples.insert(samples.end(), block.begin(),
                   block.begin() + static_cast<std::ptrdiff_t>(*read * reader->format().channels));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so that any read past it is caught.
  const std::vector<std::uint8_t> file(data, data + size);
  const tonecrate::Result<tonecrate::WavSound> sound = tonecrate::ReadWAV(file);
  const tonecrate::Result<std::vector<std::int16_t>> streamed = ReadStream(file);
  Require(static_cast<bool>(sound) == static_cast<bool>(streamed), "both ways read it or neither");
  if (!sound) {
    Require(sound.error().message() == streamed.error().message(), "the same error both ways");
    return 0;
  }
  Require(*streamed == sound->samples, "the same samples both ways");
  Require(sound->channels > 0 && sound->sample_rate > 0, "channels and a rate");
  Require(sound->samples.size() % sound->channels == 0, "whole sample frames");
  Require(sound->samples.size() * (sound->bits / 8u) <= size,
          "no more samples than the file holds");
  // The encoder on short sounds alone, so that the reading is tried on many inputs a second.
  if (sound->channels > 2 || sound->samples.size() > 4096) return 0;

  tonecrate::PcmSound pcm;
  pcm.sample_rate = sound->sample_rate;
  pcm.channels = sound->channels;
  pcm.samples = sound->samples;
  pcm.loop = sound->loop;
  pcm.name = "FUZZ";
  const std::uint64_t frames = sound->samples.size() / sound->channels;
  const bool loop_fits =
      !sound->loop || (sound->loop->first <= sound->loop->last && sound->loop->last < frames);
  const bool rate_fits = std::uint64_t{sound->sample_rate} * sound->channels * 2 <= 0xFFFFFFFFu;
  const tonecrate::Result<tonecrate::EncodedVAG> encoded = tonecrate::EncodeVAG(pcm, {0});
  Require(static_cast<bool>(encoded) == (loop_fits && rate_fits),
          "only a loop outside the sound or a rate too high is refused");
  if (!encoded) return 0;
  const tonecrate::Result<tonecrate::Sound> decoded = tonecrate::DecodeVAG(encoded->file);
  Require(static_cast<bool>(decoded), "the VAG file decodes");
  Require(decoded->sample_rate == sound->sample_rate, "the rate");
  Require(decoded->channels == sound->channels, "the channels");
  Require(decoded->frame_count == encoded->frame_count, "the length the encoder says");
  Require(decoded->frame_count % 28 == 0, "whole frames");
  if (sound->loop) {
    // The sound to the end of its loop, after the lead-in, the loop laid out as whole frames.
    const tonecrate::LoopLayout layout = tonecrate::LayOutLoop(*sound->loop);
    // Silence up to the loop's first frame, or where the loop starts the sound, a frame of its
    // own tail.
    Require(encoded->lead_in == layout.lead_in &&
                (layout.tail_lead_in ? layout.lead_in == 28 : layout.lead_in < 28),
            "the lead-in");
    Require(decoded->frame_count == sound->loop->first + layout.lead_in + layout.length,
            "the sound ends with its loop as laid out");
  } else {
    Require(decoded->frame_count >= frames && decoded->frame_count < frames + 28,
            "whole frames, none of the sound lost");
  }
  Require(static_cast<bool>(decoded->loop) == static_cast<bool>(sound->loop), "the loop");
  return 0;
}
