// The VAG files whose decoding by ffmpeg is kept as golden files: the example archive's sounds,
// frames of every predictor and shift with random nibbles, and nibbles at their extremes, which
// drive the history far beyond 16 bits. Built from integers alone, so that they are the same on
// every system.
#ifndef TESTS_SUPPORT_DECODER_CASES_H_
#define TESTS_SUPPORT_DECODER_CASES_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tonecrate::testing {

struct DecoderCase {
  std::string name;  // of its golden file, "<name>.s16le"
  std::vector<std::uint8_t> file;
};

// `examples` is the folder of the example archive.
std::vector<DecoderCase> DecoderCases(const std::filesystem::path& examples);

// Samples as ffmpeg writes them with -f s16le: 16 bits each, little-endian.
std::string LittleEndianSamples(const std::vector<std::int16_t>& samples);

}  // namespace tonecrate::testing

#endif  // TESTS_SUPPORT_DECODER_CASES_H_
