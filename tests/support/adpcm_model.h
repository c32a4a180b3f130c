// The ADPCM arithmetic as the sound chip does it, written apart from the library's, so that the
// tests' encoder and player check the library's decoder and encoder rather than share them.
#ifndef TONECRATE_TESTS_SUPPORT_ADPCM_MODEL_H_
#define TONECRATE_TESTS_SUPPORT_ADPCM_MODEL_H_

#include <algorithm>
#include <cstdint>

#include "tonecrate/format.h"

namespace tonecrate::testing {

// A sample before clamping, from its signed nibble (-8 to 7), the frame's shift and predictor,
// and the two samples before it, unclamped; the division truncates.
inline std::int64_t ModelSample(int nibble, unsigned shift, int predictor, std::int64_t previous,
                                std::int64_t older) {
  const auto& pair = kPredictorCoefficients[static_cast<std::size_t>(predictor)];
  return ((std::int64_t{nibble} * 4096) >> shift) + (previous * pair[0] + older * pair[1]) / 64;
}

inline std::int16_t ModelClamp(std::int64_t sample) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(sample, -32768, 32767));
}

}  // namespace tonecrate::testing

#endif  // TONECRATE_TESTS_SUPPORT_ADPCM_MODEL_H_
