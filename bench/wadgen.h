// Generates realistic archives for the benchmarks: VAG files of random lengths with real
// headers and noise or real ADPCM sounds for data, mono or stereo, and the dictionary that names
// them.
#ifndef WADCARVE_BENCH_WADGEN_H_
#define WADCARVE_BENCH_WADGEN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace wadgen {

struct ArchiveShape {
  std::uint64_t size = 0;  // the archive grows to at least this size
  int game = 1;            // 1: "VAGp" and 12-byte records, 2 or 3: "pGAV" and 16-byte records
  bool stereo = false;     // stereo files: two channels in 8192-byte blocks, as vag2wav reads
                           // them
  std::size_t min_piece = 4096;
  std::size_t max_piece = 600 * 1024;
  std::uint64_t seed = 1;
  // Real sounds, encoded as ADPCM, instead of noise.
  bool adpcm = false;
  // Each file on a 2048-byte boundary, zeros before the next, and the dictionary's fields the
  // files' offsets in sectors, as the games pack theirs (else the fields count the files).
  bool sectors = false;
};

struct Generated {
  std::string dictionary;
  std::size_t files = 0;
};

// Hands the archive to `write` in chunks and returns the dictionary. The noise never completes
// a magic or a layout word, so the archive holds exactly `files` files.
Generated Generate(const ArchiveShape& shape,
                   const std::function<void(std::span<const std::uint8_t>)>& write);

}  // namespace wadgen

#endif  // WADCARVE_BENCH_WADGEN_H_
