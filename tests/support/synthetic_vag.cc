/*
 * Synthesises PCM tones, encodes them as ADPCM frames and wraps the frames in a VAG header.
 * MakeAdpcmFrames cuts its samples into frames and puts each through EncodeFrame, which predicts
 * from the decoded output of ModelSample, not from the original samples, so that each sample
 * corrects for the rounding before it. A History carries the last two decoded values across
 * frames, so frames must be encoded in order. MakeVagFile takes finished frame bytes as they are.
 */
#include "support/synthetic_vag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "support/adpcm_model.h"
#include "tonecrate/format.h"

namespace tonecrate::testing {
namespace {

constexpr std::size_t kHeaderSize = kVAGHeaderSize;
constexpr std::size_t kFrameSize = kVAGFrameSize;
constexpr std::size_t kSamplesPerFrame = kSamplesPerVAGFrame;

// Decoded values as ModelSample returned them, before ModelClamp; only the error measure uses the
// clamped ones.
struct History {
  std::int64_t previous = 0;
  std::int64_t older = 0;
};

// Encodes one frame of up to 28 samples with the given predictor and shift; returns the
// squared error, and the nibbles and the decoder's history after the frame.
long long EncodeFrame(const std::int16_t* samples, std::size_t count, FrameChoice parameters,
                      History& history, std::array<std::uint8_t, kSamplesPerFrame>& nibbles) {
  long long error = 0;
  const auto shift = static_cast<unsigned>(parameters.shift);
  for (std::size_t i = 0; i < kSamplesPerFrame; ++i) {
    // A short frame is padded with silence, and the padding counts towards the error too.
    const std::int64_t sample = i < count ? samples[i] : 0;
    // With a nibble of 0 the model yields the prediction alone, so the nibble has only the
    // remainder to express.
    const std::int64_t predicted =
        ModelSample(0, shift, parameters.predictor, history.previous, history.older);
    // A nibble stands for 2^(12 - shift).
    const double step = std::ldexp(1.0, 12 - parameters.shift);
    const auto wanted = static_cast<double>(sample - predicted) / step;
    // With shift 4 a step is 256: a remainder of 1000 gives 3.9 and nibble 4, while 3000 gives
    // 11.7 and is held at 7.
    const int nibble = std::clamp(static_cast<int>(std::lround(wanted)), -8, 7);
    const std::int64_t decoded =
        ModelSample(nibble, shift, parameters.predictor, history.previous, history.older);
    nibbles[i] = static_cast<std::uint8_t>(nibble & 0xF);
    const std::int64_t miss = sample - ModelClamp(decoded);
    error += static_cast<long long>(miss * miss);
    history.older = history.previous;
    history.previous = decoded;
  }
  return error;
}

}  // namespace

std::vector<std::int16_t> Tone(double start_hz, double end_hz, double seconds, int sample_rate,
                               double amplitude) {
  const auto count = static_cast<std::size_t>(seconds * sample_rate);
  std::vector<std::int16_t> samples(count);
  double phase = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(count);
    const double hz = start_hz + (end_hz - start_hz) * t;
    // Summing the phase step by step keeps the wave continuous while the frequency sweeps.
    phase += 2 * std::numbers::pi * hz / sample_rate;
    // Fades in over the first fortieth of the tone and out over the last, so that it has no abrupt
    // edges.
    const double envelope = std::min({1.0, t * 40, (1 - t) * 40});
    // The amplitude must not exceed 32767, or peaks would not fit the sample type.
    samples[i] = static_cast<std::int16_t>(std::lround(amplitude * envelope * std::sin(phase)));
  }
  return samples;
}

std::vector<std::uint8_t> MakeAdpcmFrames(std::span<const std::int16_t> samples,
                                          const FrameOptions& options) {
  std::vector<std::uint8_t> data;
  if (options.leading_silent_frame) data.assign(kFrameSize, 0);
  History history;
  std::size_t frame = 0;
  // `frame` counts from the first encoded frame, leaving out a leading silent one; 30 samples make
  // two frames, the second with 26 zeros.
  for (std::size_t at = 0; at < samples.size(); at += kSamplesPerFrame, ++frame) {
    const std::size_t count = std::min(kSamplesPerFrame, samples.size() - at);
    std::optional<FrameChoice> chosen =
        options.parameters ? options.parameters(frame) : std::nullopt;
    if (!chosen) {
      long long best_error = std::numeric_limits<long long>::max();
      for (int predictor = 0; predictor < 5; ++predictor) {
        for (int shift = 0; shift <= 12; ++shift) {
          // Each of the 65 trials starts from a copy, so that none disturbs the real history.
          History trial = history;
          std::array<std::uint8_t, kSamplesPerFrame> nibbles{};
          const long long error =
              EncodeFrame(&samples[at], count, {predictor, shift}, trial, nibbles);
          // On a tie the earlier pair stays: the lower predictor, then the lower shift.
          if (error < best_error) best_error = error, chosen = FrameChoice{predictor, shift};
        }
      }
    }
    std::array<std::uint8_t, kSamplesPerFrame> nibbles{};
    // Encodes again with the chosen pair, this time advancing the real history.
    EncodeFrame(&samples[at], count, *chosen, history, nibbles);
    const bool last = at + kSamplesPerFrame >= samples.size();
    std::uint8_t flags = 0;
    if (options.loop_start == frame) flags |= kFrameStartsLoop;
    if (options.loop_end == frame) flags |= kFrameEndsSound | kFrameRepeats;
    // With a loop end set, the last frame gets no end flag of its own.
    if (last && !options.loop_end) flags |= kFrameEndsSound;
    // Predictor 2 with shift 5 gives 0x25.
    data.push_back(static_cast<std::uint8_t>(chosen->predictor << 4 | chosen->shift));
    data.push_back(flags);
    for (std::size_t i = 0; i < kSamplesPerFrame; i += 2) {
      // The earlier sample takes the low half: nibbles 1 and 0xE give 0xE1.
      data.push_back(static_cast<std::uint8_t>(nibbles[i] | nibbles[i + 1] << 4));
    }
  }
  if (options.end_marker) {
    data.insert(data.end(), {0, kFrameEndMarker});
    data.insert(data.end(), kFrameSize - 2, 0x77);
  }
  return data;
}

std::vector<std::uint8_t> MakeVagFile(std::string_view name, std::uint32_t sample_rate,
                                      std::span<const std::uint8_t> adpcm, bool big_endian) {
  std::vector<std::uint8_t> file(kHeaderSize + adpcm.size(), 0);
  VAGHeader header;
  header.byte_order = big_endian ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian;
  // Counts the ADPCM bytes only, without the header.
  header.data_size = static_cast<std::uint32_t>(adpcm.size());
  header.sample_rate = sample_rate;
  // A longer name is cut to the field.
  std::copy_n(name.begin(), std::min(name.size(), kNameSize), header.name.begin());
  WriteVAGHeader(header, file.data());
  std::copy(adpcm.begin(), adpcm.end(), file.begin() + kHeaderSize);
  return file;
}

std::vector<std::uint8_t> MakeStereoVagFile(std::span<const std::uint8_t> left,
                                            std::span<const std::uint8_t> right) {
  return InterleaveStereo(left, right);
}

}  // namespace tonecrate::testing
