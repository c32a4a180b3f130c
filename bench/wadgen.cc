#include "wadgen.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "support/synthetic_vag.h"
#include "tonecrate/format.h"

namespace wadgen {
namespace {

constexpr std::size_t kHeaderSize = tonecrate::kVAGHeaderSize;
constexpr std::size_t kBlock = tonecrate::kStereoBlockSize;

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::size_t Between(std::size_t low, std::size_t high) {
    return low + static_cast<std::size_t>(Next() % (high - low + 1));
  }

 private:
  std::uint64_t state_;
};

// Random bytes in which 'G' and 'o' never appear, so that "VAGp", "pGAV", "Mono" and
// "Stereo" cannot form, while their other letters still turn up as often as any byte.
void Noise(Random& random, std::uint8_t* out, std::size_t size) {
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t word = random.Next();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k, word >>= 8) {
      auto byte = static_cast<std::uint8_t>(word);
      if (byte == 'G' || byte == 'o') byte ^= 0x20;
      out[i + k] = byte;
    }
  }
}

// Tones of random pitch encoded as ADPCM, long enough for the largest piece, in which no magic
// or layout word occurs.
std::vector<std::vector<std::uint8_t>> SoundPool(Random& random, std::size_t bytes) {
  std::vector<std::vector<std::uint8_t>> pool;
  const double seconds = static_cast<double>(bytes / 16 + 1) * 28 / 22050;
  while (pool.size() < 8) {
    const double hz = 100 + static_cast<double>(random.Between(0, 2000));
    std::vector<std::uint8_t> adpcm = tonecrate::testing::MakeAdpcmFrames(
        tonecrate::testing::Tone(hz, hz * 1.25, seconds, 22050, 9000));
    const auto holds = [&](std::string_view word) {
      return std::search(adpcm.begin(), adpcm.end(), word.begin(), word.end()) != adpcm.end();
    };
    if (!holds("VAGp") && !holds("pGAV") && !holds("Stereo") && !holds("Mono")) {
      pool.push_back(std::move(adpcm));
    }
  }
  return pool;
}

}  // namespace

Generated Generate(const ArchiveShape& shape,
                   const std::function<void(std::span<const std::uint8_t>)>& write) {
  Random random(shape.seed);
  const auto game = static_cast<std::int8_t>(shape.game);
  const bool game1 = game == 1;
  const std::size_t name_width = tonecrate::ProfileOf(game).name_width;
  // A stereo file is two channels, each a header and its data, in blocks of 8192 bytes: long
  // enough for a block of each.
  const std::size_t min_piece =
      shape.stereo ? std::max(shape.min_piece, 2 * kBlock + 64) : shape.min_piece;
  const std::size_t max_piece = std::max(shape.max_piece, min_piece);
  Generated generated;
  const std::vector<std::vector<std::uint8_t>> sounds =
      shape.adpcm ? SoundPool(random, max_piece) : std::vector<std::vector<std::uint8_t>>{};
  // One channel's file of `size` bytes: its header (magic, version, data size and sample rate,
  // big-endian for "VAGp", little-endian for "pGAV", then the name) and noise or a sound.
  const auto channel = [&](std::size_t size, std::size_t sound, const char* name) {
    std::vector<std::uint8_t> file(size);
    if (shape.adpcm) {
      // A whole number of frames of one of the sounds.
      size = kHeaderSize + (size - kHeaderSize) / 16 * 16;
      file.resize(size);
      const std::vector<std::uint8_t>& adpcm = sounds[sound % sounds.size()];
      std::copy_n(adpcm.begin(), size - kHeaderSize, file.begin() + kHeaderSize);
    } else {
      Noise(random, file.data(), size);
    }
    tonecrate::VAGHeader header;
    header.byte_order = tonecrate::ProfileOf(game).byte_order;
    header.data_size = static_cast<std::uint32_t>(size - kHeaderSize);
    header.sample_rate = shape.stereo ? 48000 : 22050;
    std::copy_n(name, name_width, header.name.begin());
    std::fill_n(file.begin(), kHeaderSize, std::uint8_t{0});
    tonecrate::WriteVAGHeader(header, file.data());
    return file;
  };
  std::uint64_t written = 0;
  while (written < shape.size) {
    const std::size_t size = random.Between(min_piece, max_piece);
    char name[16] = {};
    std::snprintf(name, sizeof name, game1 ? "S%07zu" : "SOUND%07zu", generated.files + 1);
    std::vector<std::uint8_t> file;
    if (shape.stereo) {
      std::vector<std::uint8_t> left = channel(size / 2, generated.files, name);
      const std::vector<std::uint8_t> right = channel(size / 2, generated.files + 1, name);
      // The archive's first layout word, in the first file's name field.
      if (generated.files == 0)
        std::copy(tonecrate::kStereoWord.begin(), tonecrate::kStereoWord.end(), &left[40]);
      file = tonecrate::testing::MakeStereoVagFile(left, right);
    } else {
      file = channel(size, generated.files, name);
    }
    const auto index = static_cast<std::uint32_t>(shape.sectors ? written / 2048 : generated.files);
    if (shape.sectors) file.resize((file.size() + 2047) / 2048 * 2048, 0);
    write(file);
    written += file.size();

    const std::vector<std::uint8_t> record =
        tonecrate::DictionaryRecord(game, index, tonecrate::ByteOrder::kLittleEndian, name);
    generated.dictionary.append(record.begin(), record.end());
    ++generated.files;
  }
  return generated;
}

}  // namespace wadgen
