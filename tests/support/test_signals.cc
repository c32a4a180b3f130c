/*
 * Synthesises eight mono signals from formulas and fixed seeds. Each generator hands Render a
 * function from sample index to amplitude, and Render turns the results into 16-bit samples. Many
 * of these functions carry state from one sample to the next (noise, phase, filter memory), so
 * they rely on being called once per index, in rising order. Each generator that needs noise makes
 * its own Noise with its own seed, so changing one signal leaves the others as they were.
 */
#include "support/test_signals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>

namespace tonecrate::testing {
namespace {

constexpr double kPi = std::numbers::pi;

// A small generator whose numbers are the same everywhere (the standard distributions are
// not): uniform in [0, 1).
class Noise {
 public:
  // The product wraps modulo 2^64. The state must not be zero, since shifts and XORs would keep it
  // there; the + 1 makes seed 0 start at 1, and seeds 1 to 5 give non-zero states too.
  explicit Noise(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  double Uniform() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    // The top 53 bits fill a double's mantissa exactly, so the largest result is 1 - 2^-53 and
    // never rounds up to 1.
    return static_cast<double>(state_ >> 11) * 0x1.0p-53;
  }
  double Signed() { return 2 * Uniform() - 1; }

 private:
  std::uint64_t state_;
};

// Calls `at` for 0, 1, 2 and so on without gaps; callers with running state depend on that order.
std::vector<std::int16_t> Render(std::size_t count, const std::function<double(std::size_t)>& at) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Clamping comes before the cast, so 40000 becomes 32767 instead of wrapping to a negative
    // sample.
    samples[i] = static_cast<std::int16_t>(std::lround(std::clamp(at(i), -32768.0, 32767.0)));
  }
  return samples;
}

// A chord of plucked strings (Karplus-Strong): three notes, one after another.
std::vector<std::int16_t> PluckedChord(std::uint32_t rate, std::size_t count) {
  Noise noise(1);
  std::vector<double> out(count, 0.0);
  const double notes[] = {146.83, 185.00, 220.00, 293.66};
  for (std::size_t n = 0; n < std::size(notes); ++n) {
    // The length of the delay line sets the pitch: 220 Hz at 44100 Hz gives 200 samples, 146.83 Hz
    // gives 300.
    const auto period = static_cast<std::size_t>(std::lround(rate / notes[n]));
    std::vector<double> line(period);
    for (double& value : line) value = noise.Signed();
    // Notes enter an eighth of a second apart, at 44100 Hz on samples 0, 5512, 11025 and 16537. A
    // note that would start at or after `count` adds nothing.
    const std::size_t start = n * rate / 8;
    for (std::size_t i = start, k = 0; i < count; ++i, ++k) {
      const std::size_t at = k % period;
      const double value = line[at];
      // Averaging neighbours in place smooths the line a little on each pass, so high partials die
      // first; the factor 0.996 makes the whole note fade.
      line[at] = 0.996 * 0.5 * (value + line[(at + 1) % period]);
      out[i] += 6000 * value;
    }
  }
  return Render(count, [&](std::size_t i) { return out[i]; });
}

// Pink noise: white noise through Kellet's filter, at about -12 dBFS.
std::vector<std::int16_t> PinkNoise(std::size_t count) {
  Noise noise(2);
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  return Render(count, [&](std::size_t) {
    const double white = noise.Signed();
    b0 = 0.99886 * b0 + white * 0.0555179;
    b1 = 0.99332 * b1 + white * 0.0750759;
    b2 = 0.96900 * b2 + white * 0.1538520;
    b3 = 0.86650 * b3 + white * 0.3104856;
    b4 = 0.55000 * b4 + white * 0.5329522;
    b5 = -0.7616 * b5 - white * 0.0168980;
    const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
    // Set after the sum, so b6 adds the previous sample's white noise, not the current one's.
    b6 = white * 0.115926;
    return 2500 * pink;
  });
}

std::vector<std::int16_t> Square(std::uint32_t rate, std::size_t count, double hz) {
  return Render(count, [&](std::size_t i) {
    // The edges fall on whole samples: 110 Hz at 44100 Hz has a period of about 400.9 samples, so
    // the first high half lasts 201 samples and the low half after it 200.
    return std::fmod(static_cast<double>(i) * hz / rate, 1.0) < 0.5 ? 12000.0 : -12000.0;
  });
}

// A logarithmic sweep from `from` to `to` Hz.
std::vector<std::int16_t> Sweep(std::uint32_t rate, std::size_t count, double from, double to) {
  double phase = 0;
  return Render(count, [&](std::size_t i) {
    const double t = static_cast<double>(i) / static_cast<double>(count);
    // Adding up the phase keeps the wave continuous while the frequency changes. Halfway from 50
    // to 8000 Hz the frequency is their geometric mean, about 632 Hz.
    phase += 2 * kPi * from * std::pow(to / from, t) / rate;
    return 16000 * std::sin(phase);
  });
}

// Vowels: a glottal pulse train whose pitch glides, through three formant resonators that move
// from vowel to vowel, in syllables with pauses between them.
std::vector<std::int16_t> SpeechLike(std::uint32_t rate, std::size_t count) {
  Noise noise(3);
  const double vowels[][3] = {
      {730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {300, 870, 2240}, {640, 1190, 2390}};
  struct Resonator {
    double y1 = 0, y2 = 0;
    double Run(double x, double hz, double bandwidth, double rate) {
      // With a positive bandwidth r stays below 1, so the feedback through y1 and y2 dies away.
      const double r = std::exp(-kPi * bandwidth / rate);
      const double y = (1 - r) * x + 2 * r * std::cos(2 * kPi * hz / rate) * y1 - r * r * y2;
      y2 = y1;
      y1 = y;
      return y;
    }
  };
  Resonator formants[3];
  double phase = 0;
  const std::size_t syllable = rate / 4;
  return Render(count, [&](std::size_t i) {
    const std::size_t n = i / syllable;
    const double within = static_cast<double>(i % syllable) / static_cast<double>(syllable);
    const double pitch = 110 + 40 * std::sin(2 * kPi * static_cast<double>(i) / rate * 0.7);
    phase += pitch / rate;
    // Subtracting 1 instead of resetting to 0 keeps the fraction left over, so rounding pulses to
    // whole samples does not shift the average pitch, which swings between 70 and 150 Hz.
    const double pulse = phase >= 1 ? (phase -= 1, 1.0) : 0.0;
    const double excitation = pulse * 40 + 0.02 * noise.Signed();
    // The first 80% of a syllable is one sine arch and the rest is silent; the resonators keep
    // running through the pause.
    const double envelope = within < 0.8 ? std::sin(kPi * within / 0.8) : 0.0;
    double out = 0;
    for (std::size_t f = 0; f < 3; ++f) {
      out += formants[f].Run(excitation, vowels[n % 5][f], 80 + 40 * static_cast<double>(f), rate) /
             static_cast<double>(f + 1);
    }
    return 9000 * envelope * out;
  });
}

// Drum hits: a kick (a falling sine), a snare (noise and a tone) and closed hats, each
// decaying fast, four to a second.
std::vector<std::int16_t> Transients(std::uint32_t rate, std::size_t count) {
  Noise noise(4);
  const std::size_t beat = rate / 4;
  double phase = 0;
  return Render(count, [&](std::size_t i) {
    const std::size_t hit = (i / beat) % 4;
    const double t = static_cast<double>(i % beat) / rate;
    double value = 0;
    if (hit == 0 || hit == 2) {
      // The pitch falls from 170 Hz towards 50 Hz. The phase is kept between hits, so the second
      // kick starts where the first one left it.
      phase += 2 * kPi * (50 + 120 * std::exp(-t * 30)) / rate;
      value = 28000 * std::exp(-t * 12) * std::sin(phase);
    } else if (hit == 1) {
      value =
          20000 * std::exp(-t * 25) * (0.7 * noise.Signed() + 0.3 * std::sin(2 * kPi * 190 * t));
    } else {
      value = 9000 * std::exp(-t * 80) * noise.Signed();
    }
    return value;
  });
}

// A quiet room: a faint tone and hiss around -60 dBFS.
std::vector<std::int16_t> NearSilence(std::uint32_t rate, std::size_t count) {
  Noise noise(5);
  return Render(count, [&](std::size_t i) {
    return 24 * std::sin(2 * kPi * 330 * static_cast<double>(i) / rate) + 6 * noise.Signed();
  });
}

// A loud chord driven into clipping at full scale.
std::vector<std::int16_t> Clipping(std::uint32_t rate, std::size_t count) {
  return Render(count, [&](std::size_t i) {
    const double t = static_cast<double>(i) / rate;
    // The three sines can add up to nearly 80000; the clamp in Render does the clipping.
    return 40000 * (std::sin(2 * kPi * 196 * t) + 0.6 * std::sin(2 * kPi * 247 * t) +
                    0.4 * std::sin(2 * kPi * 294 * t));
  });
}

}  // namespace

std::vector<TestSignal> TestSignals(double seconds) {
  // Fractions of a sample are dropped; 2 seconds are 88200 samples at 44100 Hz.
  const auto length = [&](std::uint32_t rate) { return static_cast<std::size_t>(seconds * rate); };
  std::vector<TestSignal> signals;
  signals.push_back({"plucked-chord", "a plucked four-note chord, 44.1 kHz", 44100,
                     PluckedChord(44100, length(44100))});
  signals.push_back(
      {"pink-noise", "pink noise at about -12 dBFS, 44.1 kHz", 44100, PinkNoise(length(44100))});
  signals.push_back(
      {"square-110", "a 110 Hz square wave, 44.1 kHz", 44100, Square(44100, length(44100), 110)});
  signals.push_back({"sweep", "a 50-8000 Hz logarithmic sweep, 22.05 kHz", 22050,
                     Sweep(22050, length(22050), 50, 8000)});
  signals.push_back({"speech-like", "vowels with a gliding pitch, in syllables, 22.05 kHz", 22050,
                     SpeechLike(22050, length(22050))});
  signals.push_back({"drums", "kick, snare and hats, fast decays, 44.1 kHz", 44100,
                     Transients(44100, length(44100))});
  signals.push_back({"near-silence", "a faint tone and hiss near -60 dBFS, 44.1 kHz", 44100,
                     NearSilence(44100, length(44100))});
  signals.push_back({"clipping", "a loud chord clipped at full scale, 44.1 kHz", 44100,
                     Clipping(44100, length(44100))});
  return signals;
}

}  // namespace tonecrate::testing
