// Reads arbitrary bytes as a WAV file and, where that works, encodes the sound as a VAG file and
// reads that back: never a crash or a read outside the input (the sanitizers watch); the VAG
// file always decodes to the sound's rate and channels, its length rounded up to whole frames.
#include <cstdint>
#include <vector>

#include "require.h"
#include "tonecrate/encode.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so that any read past it is caught.
  const std::vector<std::uint8_t> file(data, data + size);
  const tonecrate::Result<tonecrate::WavSound> sound = tonecrate::ReadWAV(file);
  if (!sound) return 0;
  Require(sound->channels > 0 && sound->sample_rate > 0, "channels and a rate");
  Require(sound->samples.size() % sound->channels == 0, "whole sample frames");
  Require(sound->samples.size() * (sound->bits / 8u) <= size,
          "no more samples than the file holds");
  if (sound->channels > 2) return 0;

  tonecrate::PcmSound pcm;
  pcm.sample_rate = sound->sample_rate;
  pcm.channels = sound->channels;
  pcm.samples = sound->samples;
  pcm.loop = sound->loop;
  pcm.name = "FUZZ";
  const std::uint64_t frames = sound->samples.size() / sound->channels;
  const bool loop_fits =
      !sound->loop || (sound->loop->first <= sound->loop->last && sound->loop->last < frames);
  const tonecrate::Result<tonecrate::EncodedVAG> encoded = tonecrate::EncodeVAG(pcm, {0});
  Require(static_cast<bool>(encoded) == loop_fits, "only a loop outside the sound is refused");
  if (!encoded) return 0;
  const tonecrate::Result<tonecrate::Sound> decoded = tonecrate::DecodeVAG(encoded->file);
  Require(static_cast<bool>(decoded), "the VAG file decodes");
  Require(decoded->sample_rate == sound->sample_rate, "the rate");
  Require(decoded->channels == sound->channels, "the channels");
  Require(decoded->frame_count == encoded->frame_count, "the length the encoder says");
  // The sound, to the end of its loop where it has one, after the lead-in, in whole frames: a
  // frame more where a loop within one frame runs over two.
  const std::uint64_t kept = (sound->loop ? sound->loop->last + 1 : frames) + encoded->lead_in;
  Require(encoded->lead_in < 28, "a lead-in shorter than a frame");
  Require(decoded->frame_count % 28 == 0 && decoded->frame_count >= kept &&
              decoded->frame_count < kept + (sound->loop ? 56 : 28),
          "whole frames, none of the sound lost");
  Require(static_cast<bool>(decoded->loop) == static_cast<bool>(sound->loop), "the loop");
  return 0;
}
