// Decodes arbitrary bytes as a VAG file and encodes the sound as a WAV file: never a crash or a
// read outside the input (the sanitizers watch), and the WAV file always well formed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "require.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

namespace {

std::uint32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t word = 0;
  for (int k = 3; k >= 0; --k) word = word << 8 | bytes[at + static_cast<std::size_t>(k)];
  return word;
}

bool TagAt(const std::vector<std::uint8_t>& bytes, std::size_t at, const char* tag) {
  return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so that any read past it is caught.
  const std::vector<std::uint8_t> file(data, data + size);
  const tonecrate::Result<tonecrate::Sound> sound = tonecrate::DecodeVAG(file);
  if (!sound) return 0;
  Require(sound->channels == 1 || sound->channels == 2, "one or two channels");
  Require(sound->samples.size() % sound->channels == 0, "whole sample frames");
  Require(sound->sample_rate != 0, "a sample rate");
  // Each channel's frames come from the file, and a shorter channel is filled up with silence.
  Require(sound->samples.size() <= sound->channels * (size / 16 * 28),
          "no more samples than the frames hold");
  if (sound->loop) {
    Require(sound->loop->first <= sound->loop->last, "a loop that runs forward");
    Require(sound->loop->last < sound->frames(), "a loop inside the sound");
  }

  const tonecrate::Result<std::vector<std::uint8_t>> wav = tonecrate::EncodeWAV(*sound);
  if (!wav) {
    Require(std::uint64_t{sound->sample_rate} * sound->channels * 2 > 0xFFFFFFFFu,
            "only a sound beyond the format's sizes fails to encode");
    return 0;
  }
  const std::vector<std::uint8_t>& bytes = *wav;
  Require(bytes.size() >= 44 && TagAt(bytes, 0, "RIFF") && TagAt(bytes, 8, "WAVE"), "RIFF WAVE");
  Require(Word(bytes, 4) == bytes.size() - 8, "the RIFF size");
  // Every chunk fits, and the format, the samples and the loop are where they belong.
  bool format = false, samples = false, loop = false;
  for (std::size_t at = 12; at < bytes.size();) {
    Require(at + 8 <= bytes.size(), "a whole chunk header");
    const std::uint32_t chunk = Word(bytes, at + 4);
    Require(at + 8 + chunk <= bytes.size(), "a chunk inside the file");
    if (TagAt(bytes, at, "fmt ")) {
      format = chunk == 16 && (Word(bytes, at + 8) & 0xFFFF) == 1 &&
               Word(bytes, at + 8) >> 16 == sound->channels &&
               Word(bytes, at + 12) == sound->sample_rate &&
               (Word(bytes, at + 20) & 0xFFFF) == 2u * sound->channels &&
               Word(bytes, at + 20) >> 16 == 16;
    } else if (TagAt(bytes, at, "data")) {
      samples = chunk == sound->samples.size() * 2;
      for (std::size_t i = 0; samples && i < sound->samples.size(); ++i) {
        const auto sample = static_cast<std::uint16_t>(sound->samples[i]);
        samples = bytes[at + 8 + 2 * i] == (sample & 0xFF) && bytes[at + 9 + 2 * i] == sample >> 8;
      }
    } else if (TagAt(bytes, at, "smpl")) {
      loop = sound->loop && chunk == 60 && Word(bytes, at + 8 + 28) == 1 &&
             Word(bytes, at + 8 + 44) == sound->loop->first &&
             Word(bytes, at + 8 + 48) == sound->loop->last;
    }
    at += 8 + chunk + (chunk & 1);
  }
  Require(format, "the format chunk");
  Require(samples, "the samples, little-endian");
  Require(loop == sound->loop.has_value(), "a smpl chunk exactly for a loop");
  return 0;
}
