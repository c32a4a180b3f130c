/*
 * Assembles the decoder inputs, first from the example archive and then from generated frames. The
 * generated files are added even when the archive does not parse. Case order and names are fixed
 * here, and each name picks its golden file.
 */
#include "support/decoder_cases.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include "support/archive.h"
#include "support/synthetic_vag.h"
#include "tonecrate/vag.h"

namespace tonecrate::testing {

std::vector<DecoderCase> DecoderCases(const std::filesystem::path& examples) {
  std::vector<DecoderCase> cases;
  std::ifstream archive(examples / "tones.wad", std::ios::binary);
  const std::string wad{std::istreambuf_iterator<char>(archive), {}};
  const Result<std::vector<VAGEntry>> entries = ParseVAG(View(wad), std::nullopt, 1, LineSink{});
  if (entries) {
    // Names go to entries by position, so their order must follow the archive's; entries beyond
    // the fifth are left out.
    const char* names[] = {"BEEP-440", "BEEP-523", "BEEP-659", "SWEEP-UP", "HUM-LOOP"};
    for (std::size_t k = 0; k < entries->size() && k < std::size(names); ++k) {
      cases.push_back({names[k], {entries->at(k).Data.begin(), entries->at(k).Data.end()}});
    }
  }
  // The standard fixes this generator's sequence for a given seed, so changing the seed or the
  // order of draws changes the noise file.
  std::mt19937 random(7);
  std::vector<std::uint8_t> noise;
  for (int round = 0; round < 4; ++round) {
    for (int pair = 0; pair < 80; ++pair) {
      // Covers predictors 0 to 4 with shifts 0 to 15: pair 37 gives predictor 2 and shift 5, the
      // byte 0x25.
      noise.push_back(static_cast<std::uint8_t>((pair / 16) << 4 | pair % 16));
      noise.push_back(0);
      for (int i = 0; i < 14; ++i) noise.push_back(static_cast<std::uint8_t>(random()));
    }
  }
  std::vector<std::uint8_t> extremes;
  for (const int predictor : {2, 4, 1, 3}) {
    // The nibbles 7 and 8 stand for 7 and -8, the two ends of the range, held or alternating.
    for (const int nibbles : {0x77, 0x88, 0x78, 0x87}) {
      for (int repeat = 0; repeat < 12; ++repeat) {
        extremes.insert(extremes.end(), {static_cast<std::uint8_t>(predictor << 4), 0});
        extremes.insert(extremes.end(), 14, static_cast<std::uint8_t>(nibbles));
      }
    }
  }
  cases.push_back(
      {"every-predictor-and-shift", tonecrate::testing::MakeVagFile("NOISE", 44100, noise)});
  cases.push_back({"extremes", tonecrate::testing::MakeVagFile("EXTREMES", 8000, extremes)});
  return cases;
}

std::string LittleEndianSamples(const std::vector<std::int16_t>& samples) {
  std::string bytes;
  bytes.reserve(samples.size() * 2);
  for (const std::int16_t sample : samples) {
    // Unsigned, so that the shift brings in zeros: -2 becomes 0xFFFE and is written as FE FF.
    const auto bits = static_cast<std::uint16_t>(sample);
    bytes += static_cast<char>(bits & 0xFF);
    bytes += static_cast<char>(bits >> 8);
  }
  return bytes;
}

}  // namespace tonecrate::testing
