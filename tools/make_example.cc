// Builds the example archive: a few synthesised tones, each encoded as a VAG sound file
// (a 48-byte big-endian "VAGp" header and 4-bit ADPCM frames), packed back to back into a
// game-1 VAGWAD on 2048-byte boundaries, with the VAGDIR dictionary that names them.
//
//   make_example <archive> <dictionary>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kSampleRate = 22050;
constexpr std::size_t kSamplesPerFrame = 28;
constexpr std::size_t kSectorSize = 2048;

// The predictor pairs of the ADPCM format, in 1/64.
constexpr std::array<std::array<int, 2>, 5> kFilters = {
    {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}}};

struct Tone {
  const char* name;  // exactly 8 bytes: the dictionary's name width for game 1
  double start_hz;
  double end_hz;  // a sweep when it differs from start_hz
  double seconds;
};

std::vector<std::int16_t> Synthesise(const Tone& tone) {
  const auto count = static_cast<std::size_t>(tone.seconds * kSampleRate);
  std::vector<std::int16_t> samples(count);
  double phase = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(count);
    const double hz = tone.start_hz + (tone.end_hz - tone.start_hz) * t;
    phase += 2 * std::numbers::pi * hz / kSampleRate;
    // Short fades at both ends keep the tone free of clicks.
    const double envelope = std::min({1.0, t * 40, (1 - t) * 40});
    samples[i] = static_cast<std::int16_t>(std::lround(12000 * envelope * std::sin(phase)));
  }
  return samples;
}

struct History {
  int s1 = 0;
  int s2 = 0;
};

int Predict(const History& history, int filter) {
  const std::array<int, 2>& pair = kFilters[static_cast<std::size_t>(filter)];
  return (history.s1 * pair[0] + history.s2 * pair[1] + 32) >> 6;
}

// Encodes one frame of up to 28 samples with the given filter and shift; returns the squared
// error, and the nibbles and the decoder's history after the frame.
long long EncodeFrame(const std::int16_t* samples, std::size_t count, int filter, int shift,
                      History& history, std::array<std::uint8_t, kSamplesPerFrame>& nibbles) {
  long long error = 0;
  for (std::size_t i = 0; i < kSamplesPerFrame; ++i) {
    const int sample = i < count ? samples[i] : 0;
    const int predicted = Predict(history, filter);
    const int residual = sample - predicted;
    // The decoder computes (nibble << 12) >> shift, so a nibble stands for 2^(12 - shift).
    const double step = std::ldexp(1.0, 12 - shift);
    const int nibble = std::clamp(static_cast<int>(std::lround(residual / step)), -8, 7);
    const int decoded =
        std::clamp(((static_cast<std::int16_t>(nibble << 12)) >> shift) + predicted, -32768, 32767);
    nibbles[i] = static_cast<std::uint8_t>(nibble & 0xF);
    error += static_cast<long long>(sample - decoded) * (sample - decoded);
    history.s2 = history.s1;
    history.s1 = decoded;
  }
  return error;
}

std::vector<std::uint8_t> EncodeAdpcm(const std::vector<std::int16_t>& samples) {
  // A silent frame first, as players expect.
  std::vector<std::uint8_t> data(16, 0);
  History history;
  for (std::size_t at = 0; at < samples.size(); at += kSamplesPerFrame) {
    const std::size_t count = std::min(kSamplesPerFrame, samples.size() - at);
    long long best_error = std::numeric_limits<long long>::max();
    int best_filter = 0, best_shift = 0;
    for (int filter = 0; filter < 5; ++filter) {
      for (int shift = 0; shift <= 12; ++shift) {
        History trial = history;
        std::array<std::uint8_t, kSamplesPerFrame> nibbles{};
        const long long error = EncodeFrame(&samples[at], count, filter, shift, trial, nibbles);
        if (error < best_error) best_error = error, best_filter = filter, best_shift = shift;
      }
    }
    std::array<std::uint8_t, kSamplesPerFrame> nibbles{};
    EncodeFrame(&samples[at], count, best_filter, best_shift, history, nibbles);
    const bool last = at + kSamplesPerFrame >= samples.size();
    data.push_back(static_cast<std::uint8_t>(best_filter << 4 | best_shift));
    data.push_back(last ? 1 : 0);  // flag 1 ends the sound
    for (std::size_t i = 0; i < kSamplesPerFrame; i += 2) {
      data.push_back(static_cast<std::uint8_t>(nibbles[i] | nibbles[i + 1] << 4));
    }
  }
  return data;
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::vector<std::uint8_t> VagFile(const Tone& tone) {
  const std::vector<std::uint8_t> adpcm = EncodeAdpcm(Synthesise(tone));
  std::vector<std::uint8_t> file = {'V', 'A', 'G', 'p'};
  PutBigEndian(file, 0x20);  // version
  PutBigEndian(file, 0);
  PutBigEndian(file, static_cast<std::uint32_t>(adpcm.size()));
  PutBigEndian(file, kSampleRate);
  file.resize(0x20, 0);
  for (std::size_t i = 0; i < 16; ++i) {
    file.push_back(i < 8 ? static_cast<std::uint8_t>(tone.name[i]) : 0);
  }
  file.insert(file.end(), adpcm.begin(), adpcm.end());
  return file;
}

bool Contains(const std::vector<std::uint8_t>& bytes, std::string_view word) {
  return std::search(bytes.begin(), bytes.end(), word.begin(), word.end()) != bytes.end();
}

bool WriteFile(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make_example <archive> <dictionary>\n", stderr);
    return 2;
  }
  const Tone tones[] = {
      {"BEEP-440", 440, 440, 0.4},
      {"BEEP-523", 523.25, 523.25, 0.4},
      {"BEEP-659", 659.25, 659.25, 0.4},
      {"SWEEP-UP", 220, 880, 0.8},
  };
  std::vector<std::uint8_t> archive, dictionary;
  for (const Tone& tone : tones) {
    const std::vector<std::uint8_t> file = VagFile(tone);
    // A magic inside a sound would cut it in two, and a layout word would change the labels.
    if (Contains({file.begin() + 4, file.end()}, "VAGp") || Contains(file, "Mono") ||
        Contains(file, "Stereo")) {
      std::fprintf(stderr, "make_example: %s holds a magic or a layout word\n", tone.name);
      return 1;
    }
    const auto sector = static_cast<std::uint32_t>(archive.size() / kSectorSize);
    for (int shift = 0; shift < 32; shift += 8)
      dictionary.push_back(static_cast<std::uint8_t>(sector >> shift));
    dictionary.insert(dictionary.end(), tone.name, tone.name + 8);
    archive.insert(archive.end(), file.begin(), file.end());
    archive.resize((archive.size() + kSectorSize - 1) / kSectorSize * kSectorSize, 0);
  }
  if (!WriteFile(argv[1], archive) || !WriteFile(argv[2], dictionary)) {
    std::fputs("make_example: cannot write the output\n", stderr);
    return 1;
  }
  return 0;
}
