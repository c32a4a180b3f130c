// Generated sounds that an encoder is judged on, each made the same on every machine: music,
// speech-like sound, noise, transients, sweeps, near-silence and full-scale clipping.
#ifndef TESTS_SUPPORT_TEST_SIGNALS_H_
#define TESTS_SUPPORT_TEST_SIGNALS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tonecrate::testing {

struct TestSignal {
  std::string name;
  std::string description;
  std::uint32_t sample_rate = 0;
  std::vector<std::int16_t> samples;  // mono
};

// The set, each `seconds` long.
std::vector<TestSignal> TestSignals(double seconds = 2.0);

}  // namespace tonecrate::testing

#endif  // TESTS_SUPPORT_TEST_SIGNALS_H_
