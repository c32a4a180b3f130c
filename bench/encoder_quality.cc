// encoder_quality: encodes the test signals at each quality and reports, for each, the
// signal-to-noise ratio of the decoded sound and the encoder's speed; writes the signals as WAV
// files and the encodings as VAG files into DIR for other encoders and decoders to judge.
//   encoder_quality DIR [QUALITY...]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_signals.h"
#include "tonecrate/encode.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

namespace {

bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The signal-to-noise ratio of `decoded` against `original`, in dB, over the original's length.
double SignalToNoise(const std::vector<std::int16_t>& original,
                     const std::vector<std::int16_t>& decoded) {
  double signal = 0;
  double noise = 0;
  for (std::size_t i = 0; i < original.size(); ++i) {
    const double x = original[i];
    const double y = i < decoded.size() ? decoded[i] : 0;
    signal += x * x;
    noise += (x - y) * (x - y);
  }
  return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: encoder_quality DIR [QUALITY...]\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<unsigned> qualities;
  for (int i = 2; i < argc; ++i) qualities.push_back(static_cast<unsigned>(std::atoi(argv[i])));
  if (qualities.empty()) qualities = {0, 1};
  std::printf("{\"signals\": [");
  bool first_signal = true;
  for (const tonecrate::testing::TestSignal& signal : tonecrate::testing::TestSignals()) {
    tonecrate::Sound sound;
    sound.sample_rate = signal.sample_rate;
    sound.channels = 1;
    sound.frame_count = signal.samples.size();
    sound.samples = signal.samples;
    const tonecrate::Result<std::vector<std::uint8_t>> wav = tonecrate::EncodeWAV(sound);
    if (!wav || !Write(dir + "/" + signal.name + ".wav", *wav)) {
      std::fprintf(stderr, "encoder_quality: cannot write %s.wav\n", signal.name.c_str());
      return 1;
    }
    std::printf(
        "%s\n{\"name\": \"%s\", \"description\": \"%s\", \"rate\": %u, \"seconds\": %.3f, "
        "\"ours\": [",
        first_signal ? "" : ",", signal.name.c_str(), signal.description.c_str(),
        signal.sample_rate, static_cast<double>(signal.samples.size()) / signal.sample_rate);
    first_signal = false;
    for (std::size_t q = 0; q < qualities.size(); ++q) {
      tonecrate::PcmSound pcm;
      pcm.sample_rate = signal.sample_rate;
      pcm.samples = signal.samples;
      pcm.name = signal.name;
      // Encoded again and again for a quarter of a second at least, for a steady figure.
      const auto start = std::chrono::steady_clock::now();
      tonecrate::Result<tonecrate::EncodedVAG> encoded = tonecrate::EncodeVAG(pcm, {qualities[q]});
      int rounds = 1;
      double elapsed = 0;
      while ((elapsed =
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()) <
             0.25) {
        encoded = tonecrate::EncodeVAG(pcm, {qualities[q]});
        ++rounds;
      }
      const double seconds = elapsed / rounds;
      if (!encoded) {
        std::fprintf(stderr, "encoder_quality: %s\n", encoded.error().message().c_str());
        return 1;
      }
      const std::string vag =
          dir + "/" + signal.name + ".q" + std::to_string(qualities[q]) + ".vag";
      if (!Write(vag, encoded->file)) return 1;
      const tonecrate::Result<tonecrate::Sound> decoded = tonecrate::DecodeVAG(encoded->file);
      if (!decoded) return 1;
      const double duration = static_cast<double>(signal.samples.size()) / signal.sample_rate;
      std::printf("%s{\"quality\": %u, \"snr\": %.3f, \"realtime\": %.1f, \"file\": \"%s\"}",
                  q == 0 ? "" : ", ", qualities[q], SignalToNoise(signal.samples, decoded->samples),
                  duration / seconds, vag.c_str());
    }
    std::printf("]}");
  }
  std::printf("\n]}\n");
  return 0;
}
