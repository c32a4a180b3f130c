// The decoder alone, in memory, on one thread: megabytes of ADPCM per second over files the
// size of an archive's sounds, mono and stereo, and the WAV writer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "support/synthetic_vag.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

namespace {

using Files = std::vector<std::vector<std::uint8_t>>;

// Frames of every valid predictor and shift with random nibbles: the decoder's work does not
// depend on what the nibbles sound like.
std::vector<std::uint8_t> RandomFrames(std::mt19937& random, std::size_t bytes) {
  std::vector<std::uint8_t> data;
  data.reserve(bytes);
  while (data.size() + 16 <= bytes) {
    data.push_back(static_cast<std::uint8_t>((random() % 5) << 4 | random() % 13));
    data.push_back(0);
    for (int i = 0; i < 14; ++i) data.push_back(static_cast<std::uint8_t>(random()));
  }
  return data;
}

// 16 MiB of mono sounds: 256 files of 64 KiB.
const Files& MonoFiles() {
  static const Files files = [] {
    std::mt19937 random(11);
    Files made;
    for (int k = 0; k < 256; ++k) {
      made.push_back(tonecrate::testing::MakeVagFile("BENCH", 44100, RandomFrames(random, 65536)));
    }
    return made;
  }();
  return files;
}

// 16 MiB of stereo sounds: 64 files of 256 KiB, the channels in 8192-byte blocks.
const Files& StereoFiles() {
  static const Files files = [] {
    std::mt19937 random(13);
    Files made;
    for (int k = 0; k < 64; ++k) {
      const std::vector<std::uint8_t> left =
          tonecrate::testing::MakeVagFile("LEFT", 44100, RandomFrames(random, 131072 - 48));
      const std::vector<std::uint8_t> right =
          tonecrate::testing::MakeVagFile("RIGHT", 44100, RandomFrames(random, 131072 - 48));
      std::vector<std::uint8_t> stereo = tonecrate::testing::MakeStereoVagFile(left, right);
      made.push_back(std::move(stereo));
    }
    return made;
  }();
  return files;
}

void Decode(benchmark::State& state, const Files& files) {
  std::size_t bytes = 0;
  for (const std::vector<std::uint8_t>& file : files) bytes += file.size();
  std::size_t samples = 0;
  for (auto _ : state) {
    samples = 0;
    for (const std::vector<std::uint8_t>& file : files) {
      const tonecrate::Result<tonecrate::Sound> sound = tonecrate::DecodeVAG(file);
      samples += sound ? sound->samples.size() : 0;
    }
    benchmark::DoNotOptimize(samples);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["samples"] =
      benchmark::Counter(static_cast<double>(samples) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_DecodeMono(benchmark::State& state) { Decode(state, MonoFiles()); }
void BM_DecodeStereo(benchmark::State& state) { Decode(state, StereoFiles()); }

// Bytes of WAV written per second.
void BM_EncodeWav(benchmark::State& state) {
  const tonecrate::Result<tonecrate::Sound> sound = tonecrate::DecodeVAG(MonoFiles()[0]);
  std::size_t size = 0;
  for (auto _ : state) {
    const tonecrate::Result<std::vector<std::uint8_t>> wav = tonecrate::EncodeWAV(*sound);
    size = wav->size();
    benchmark::DoNotOptimize(wav->data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

BENCHMARK(BM_DecodeMono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeStereo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeWav)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
