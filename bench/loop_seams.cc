// loop_seams: how looped sounds play, as the sound chip plays them: for a table of looped
// signals (tones of many periods, noise, chords, an instrument's timbre, speech-like sound, a
// short loop; from their first sample and later; cuts where the waveform does not meet, as they
// are and crossfaded), encoded at the default quality, how far the second and the tenth pass
// are from the first, how far the join (the last frame of one pass and the first of the next)
// is from what the encoder aimed at beside the rest of the loop, what the join costs in
// signal-to-noise ratio, and how much it clicks. Writes each
// signal as a WAV file (its data ending with its loop, the loop in its smpl chunk) into DIR for
// other encoders; with --passes, the passes of any VAG file made of the N-th signal (from 0).
//   loop_seams DIR
//   loop_seams --passes FILE.vag N
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "support/chip_playback.h"
#include "support/test_signals.h"
#include "tonecrate/encode.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

namespace {

using tonecrate::SoundInfo;

struct LoopedSignal {
  std::string name;
  std::vector<std::int16_t> samples;  // up to the loop's end
  SoundInfo::Loop loop;
};

constexpr std::uint32_t kRate = 44100;

std::vector<std::int16_t> Tone(double period, double amplitude, std::size_t count) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<std::int16_t>(
        std::lround(amplitude * std::sin(2 * std::numbers::pi * static_cast<double>(i) / period)));
  }
  return samples;
}

// An instrument's timbre: `period` samples, its first six harmonics falling off.
std::vector<std::int16_t> Harmonics(std::size_t period, std::size_t count) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double phase =
        2 * std::numbers::pi * static_cast<double>(i % period) / static_cast<double>(period);
    double value = 0;
    for (int harmonic = 1; harmonic <= 6; ++harmonic)
      value += std::sin(harmonic * phase) / harmonic;
    samples[i] = static_cast<std::int16_t>(std::lround(7000 * value));
  }
  return samples;
}

LoopedSignal Looped(std::string name, std::vector<std::int16_t> samples, std::uint64_t first,
                    std::uint64_t length) {
  samples.resize(static_cast<std::size_t>(first + length));
  return {std::move(name), std::move(samples), {first, first + length - 1}};
}

std::vector<LoopedSignal> Signals() {
  std::vector<LoopedSignal> signals;
  // Tones whose loops are whole periods, starting off a frame: the loop joins without a seam.
  for (const double period : {25.0, 50.0, 100.0, 441.0, 1000.0}) {
    const auto length = static_cast<std::uint64_t>(period * std::round(20000 / period));
    signals.push_back(Looped("tone, period " + std::to_string(static_cast<int>(period)),
                             Tone(period, 10000, 60000), 1000, length));
  }
  // 780 periods of 50 samples from sample frame 1008, no whole number of frames.
  signals.push_back(Looped("tone, 780 periods of 50", Tone(50, 10000, 60000), 1008, 39000));
  signals.push_back(Looped("tone, 50 samples", Tone(50, 10000, 2000), 1000, 50));
  std::mt19937 random(1);
  std::normal_distribution<double> gauss(0, 3000);
  std::vector<std::int16_t> noise(44100);
  for (std::int16_t& sample : noise) {
    sample = static_cast<std::int16_t>(std::clamp(gauss(random), -32768.0, 32767.0));
  }
  signals.push_back(Looped("white noise", noise, 500, 29501));
  std::vector<std::int16_t> chord(66150);
  for (std::size_t i = 0; i < chord.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    chord[i] =
        static_cast<std::int16_t>(std::lround(4000 * (std::sin(2 * std::numbers::pi * 261.63 * t) +
                                                      std::sin(2 * std::numbers::pi * 329.63 * t) +
                                                      std::sin(2 * std::numbers::pi * 392.0 * t))));
  }
  signals.push_back(Looped("C major chord, 1 s", chord, 1000, 44100));
  // Exactly periodic sounds looped from their first sample, which an ideal loop joins without
  // a seam: a tone, a chord of whole periods in the loop, an instrument's timbre.
  signals.push_back(Looped("tone, period 100, from 0", Tone(100, 10000, 20000), 0, 20000));
  std::vector<std::int16_t> whole_chord(44100);
  for (std::size_t i = 0; i < whole_chord.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    whole_chord[i] =
        static_cast<std::int16_t>(std::lround(4000 * (std::sin(2 * std::numbers::pi * 262 * t) +
                                                      std::sin(2 * std::numbers::pi * 330 * t) +
                                                      std::sin(2 * std::numbers::pi * 392 * t))));
  }
  signals.push_back(Looped("chord of whole periods, from 0", whole_chord, 0, 44100));
  signals.push_back(
      Looped("instrument, period 168, from 0", Harmonics(168, 168 * 200), 0, 168 * 200));
  signals.push_back(
      Looped("instrument, period 168, from 1000", Harmonics(168, 60000), 1000, 168 * 200));
  for (const tonecrate::testing::TestSignal& signal : tonecrate::testing::TestSignals(2.0)) {
    if (signal.name != "speech-like") continue;
    signals.push_back(Looped("speech-like", signal.samples, 3000, 40000));
    // A recording looped where its waveform does not meet, with the loop's end blended into
    // what comes before its start.
    LoopedSignal blended = Looped("speech-like, crossfaded 10 ms", signal.samples, 3000, 40000);
    tonecrate::LoopCrossfade::Make(blended.loop, kRate / 100, 1)->Apply(blended.samples);
    signals.push_back(std::move(blended));
  }
  // An instrument cut a third of a period off, as it is and crossfaded.
  signals.push_back(
      Looped("instrument, cut off its period", Harmonics(168, 60000), 1000, 168 * 200 + 56));
  LoopedSignal blended = Looped("instrument, cut off its period, crossfaded 10 ms",
                                Harmonics(168, 60000), 1000, 168 * 200 + 56);
  tonecrate::LoopCrossfade::Make(blended.loop, kRate / 100, 1)->Apply(blended.samples);
  signals.push_back(std::move(blended));
  return signals;
}

// The largest difference between each pass and the first.
std::vector<int> PassDifferences(const tonecrate::testing::PlayedChannel& channel) {
  std::vector<int> apart;
  for (const std::vector<std::int16_t>& pass : channel.passes) {
    int most = 0;
    for (std::size_t i = 0; i < pass.size(); ++i) {
      most = std::max(most, std::abs(pass[i] - channel.passes[0][i]));
    }
    apart.push_back(most);
  }
  return apart;
}

double SignalToNoise(double signal, double noise) {
  return noise == 0 ? 999 : 10 * std::log10(signal / noise);
}

int Passes(const char* path, const LoopedSignal& signal) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const std::vector<tonecrate::testing::PlayedChannel> played =
      tonecrate::testing::PlayLoop(file, 10);
  if (played.empty() || played[0].passes.empty()) {
    std::fputs("{\"error\": \"no loop\"}\n", stdout);
    return 1;
  }
  const std::vector<int> apart = PassDifferences(played[0]);
  std::printf("{\"pass2\": %d, \"pass10\": %d, \"loop\": %zu, \"click\": %.1f}\n", apart[1],
              apart[9], played[0].passes[0].size(),
              tonecrate::testing::ClickAtJump(played[0], signal.samples, signal.loop.first,
                                              signal.loop.last, kRate));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--passes") {
    const std::vector<LoopedSignal> signals = Signals();
    const auto index = static_cast<std::size_t>(std::atoi(argv[3]));
    if (index >= signals.size()) return 2;
    return Passes(argv[2], signals[index]);
  }
  if (argc != 2) {
    std::fputs("usage: loop_seams DIR | loop_seams --passes FILE.vag N\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  std::printf("{\"signals\": [");
  bool first_row = true;
  int index = 0;
  for (const LoopedSignal& signal : Signals()) {
    tonecrate::Sound sound;
    sound.sample_rate = kRate;
    sound.frame_count = signal.samples.size();
    sound.samples = signal.samples;
    sound.loop = signal.loop;
    const std::string wav_path = dir + "/loop" + std::to_string(index++) + ".wav";
    const tonecrate::Result<std::vector<std::uint8_t>> wav = tonecrate::EncodeWAV(sound);
    std::ofstream(wav_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav->data()),
               static_cast<std::streamsize>(wav->size()));

    tonecrate::PcmSound pcm;
    pcm.sample_rate = kRate;
    pcm.samples = signal.samples;
    pcm.loop = signal.loop;
    const tonecrate::Result<tonecrate::EncodedVAG> encoded = tonecrate::EncodeVAG(pcm);
    const tonecrate::LoopLayout layout = tonecrate::LayOutLoop(signal.loop);
    const std::vector<std::int16_t> aimed = tonecrate::LaidOutLoop(signal.samples, signal.loop);
    const std::vector<tonecrate::testing::PlayedChannel> played =
        tonecrate::testing::PlayLoop(encoded->file, 10);
    const std::vector<int> apart = PassDifferences(played[0]);
    const std::vector<std::int16_t>& pass = played[0].passes[1];
    int join = 0;
    int rest = 0;
    double signal_energy = 0;
    double noise = 0;
    double join_noise = 0;
    for (std::size_t i = 0; i < pass.size(); ++i) {
      const int miss = std::abs(pass[i] - aimed[i]);
      const bool at_join = i < 28 || i + 28 >= pass.size();
      (at_join ? join : rest) = std::max(at_join ? join : rest, miss);
      signal_energy += static_cast<double>(aimed[i]) * aimed[i];
      noise += static_cast<double>(miss) * miss;
      if (at_join) join_noise += static_cast<double>(miss) * miss;
    }
    // The same samples encoded as a sound without a loop: what the loop's join costs.
    tonecrate::PcmSound plain;
    plain.sample_rate = kRate;
    plain.samples = aimed;
    const tonecrate::Result<tonecrate::EncodedVAG> unlooped = tonecrate::EncodeVAG(plain);
    const tonecrate::Sound plain_decoded = tonecrate::DecodeVAG(unlooped->file).value();
    double plain_noise = 0;
    for (std::size_t i = 0; i < aimed.size(); ++i) {
      const double miss = plain_decoded.samples[i] - aimed[i];
      plain_noise += miss * miss;
    }
    std::printf(
        "%s\n  {\"name\": \"%s\", \"wav\": \"%s\", \"length\": %llu, \"copies\": %u, "
        "\"file_length\": %llu, \"pass2\": %d, \"pass10\": %d, \"join_max\": %d, "
        "\"rest_max\": %d, \"join_rms\": %.1f, \"rest_rms\": %.1f, \"snr\": %.2f, "
        "\"plain_snr\": %.2f, \"click\": %.1f}",
        first_row ? "" : ",", signal.name.c_str(), wav_path.c_str(),
        static_cast<unsigned long long>(signal.loop.last - signal.loop.first + 1), layout.copies,
        static_cast<unsigned long long>(layout.length), apart[1], apart[9], join, rest,
        std::sqrt(join_noise / 56),
        std::sqrt((noise - join_noise) / (static_cast<double>(pass.size()) - 56.0)),
        SignalToNoise(signal_energy, noise), SignalToNoise(signal_energy, plain_noise),
        tonecrate::testing::ClickAtJump(played[0], signal.samples, signal.loop.first,
                                        signal.loop.last, kRate));
    first_row = false;
  }
  std::printf("\n]}\n");
  return 0;
}
