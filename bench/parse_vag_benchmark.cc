// The scanner alone, in memory: bytes per second on generated archives.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "tonecrate/vag.h"
#include "wadgen.h"

namespace {

struct Inputs {
  std::string wad;
  std::string dict;
};

// Generated once per shape and kept for every run.
const Inputs& ArchiveOf(std::uint64_t mib, bool stereo, std::size_t max_piece) {
  static std::map<std::tuple<std::uint64_t, bool, std::size_t>, Inputs> cache;
  // The first request for a shape inserts empty strings, which the test below takes as not yet
  // generated. References into a std::map survive later insertions, so returning one is sound.
  Inputs& inputs = cache[{mib, stereo, max_piece}];
  if (inputs.wad.empty()) {
    wadgen::ArchiveShape shape;
    shape.size = mib << 20;
    shape.stereo = stereo;
    shape.max_piece = max_piece;
    // Generate raises the maximum to the minimum when they cross, so with a maximum of 1024 the
    // default minimum of 4096 would give pieces of 4096 bytes.
    shape.min_piece = std::min(shape.min_piece, max_piece);
    inputs.wad.reserve(shape.size + max_piece);
    inputs.dict = wadgen::Generate(shape, [&](std::span<const std::uint8_t> chunk) {
                    inputs.wad.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                  }).dictionary;
  }
  return inputs;
}

// The view borrows the string's bytes, so the string must outlive it and stay unchanged.
tonecrate::ByteView View(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Arguments: the archive's size in MiB, and the number of threads (0: the default).
void Scan(benchmark::State& state, bool stereo, std::size_t max_piece) {
  const Inputs& inputs = ArchiveOf(static_cast<std::uint64_t>(state.range(0)), stereo, max_piece);
  const auto threads =
      state.range(1) == 0 ? tonecrate::DefaultScanThreads() : static_cast<unsigned>(state.range(1));
  std::size_t entries = 0;
  for (auto _ : state) {
    auto result = tonecrate::ParseVAG(
        View(inputs.wad), View(inputs.dict), 1, [](std::string_view) {}, threads);
    // A failed parse shows up as an entries counter of 0 rather than stopping the benchmark.
    entries = result ? result->size() : 0;
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(inputs.wad.size()));
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_ParseMono(benchmark::State& state) { Scan(state, false, 600 * 1024); }
void BM_ParseStereo(benchmark::State& state) { Scan(state, true, 600 * 1024); }
// Minimum and maximum both become 1024 here, so 64 MiB holds 65536 files.
void BM_ParseSmallPieces(benchmark::State& state) { Scan(state, false, 1024); }

// Two sizes times six thread counts make twelve runs. Real time is measured because the main
// thread's CPU time would miss work done on other threads.
BENCHMARK(BM_ParseMono)
    ->ArgsProduct({{16, 256}, {1, 2, 4, 8, 16, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseStereo)
    ->ArgsProduct({{16, 256}, {1, 8, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSmallPieces)
    ->ArgsProduct({{64}, {1, 8, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
