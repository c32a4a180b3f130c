// A loop's samples stretched or squeezed to a whole number of frames by a tiny ratio, with a
// windowed sinc, read as the loop plays them: the samples after its last are its first again.
#ifndef TONECRATE_LOOP_RESAMPLER_H_
#define TONECRATE_LOOP_RESAMPLER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tonecrate {

// sin(pi x) and the zeroth modified Bessel function, from additions, multiplications and
// divisions alone, so that every machine gives the same bits (a C library's sin need not).
double SinPi(double x);
double BesselI0(double x);

class LoopResampler {
 public:
  // The sinc reaches this many input samples to each side; the window is Kaiser's, with this
  // beta: its side lobes lie 90 dB down, and the band is flat to 0.94 of the Nyquist frequency.
  static constexpr int kHalfWidth = 48;
  static constexpr double kBeta = 9.0;

  // `input_length` samples in, `output_length` out, which differ by far less than either.
  // `before`: the samples before the loop, the last kHalfWidth of them where there are so many.
  LoopResampler(std::uint64_t input_length, std::uint64_t output_length,
                std::span<const std::int16_t> before);

  // The next input samples; the output samples they settle are appended to `out`.
  void Push(std::span<const std::int16_t> in, std::vector<std::int16_t>& out);
  // After the last input sample: the rest of the output.
  void Finish(std::vector<std::int16_t>& out);

 private:
  std::int16_t InputAt(std::int64_t index) const;
  std::int16_t OutputAt(std::uint64_t index) const;
  // Where output sample `index` lies among the input: the input sample at or before it.
  std::int64_t BaseOf(std::uint64_t index) const;
  void Emit(std::uint64_t up_to, std::vector<std::int16_t>& out);

  std::uint64_t input_length_;
  std::uint64_t output_length_;
  std::int64_t drift_;                // input_length - output_length
  std::vector<double> kernel_;        // the kernel from 0 outwards, kPhases to an input sample
  std::vector<std::int16_t> before_;  // kHalfWidth samples, silence where the sound has none
  std::vector<std::int16_t> head_;    // the loop's first samples, for the samples after its last
  std::vector<std::int16_t> window_;  // the input samples from window_first_
  std::uint64_t window_first_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t produced_ = 0;
};

}  // namespace tonecrate

#endif  // TONECRATE_LOOP_RESAMPLER_H_
