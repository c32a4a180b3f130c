#include "loop_resampler.h"

#include <algorithm>
#include <cmath>

#include "tonecrate/encode.h"

namespace tonecrate {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The kernel is tabled at this many points to an input sample and read between them on a line:
// the line's error is below 2^-20 of the kernel's peak.
constexpr int kPhases = 512;

std::int64_t FloorDivide(std::int64_t numerator, std::int64_t denominator) {
  const std::int64_t quotient = numerator / denominator;
  return quotient * denominator > numerator ? quotient - 1 : quotient;
}

}  // namespace

double SinPi(double x) {
  // sin(pi x) = (-1)^n sin(pi r), r = x - n within [-1/2, 1/2]; then the series, whose terms
  // past the 12th add nothing a double holds.
  const double n = std::nearbyint(x);
  const double z = kPi * (x - n);
  const double square = z * z;
  double term = z;
  double sum = z;
  for (int k = 1; k <= 12; ++k) {
    term = -term * square / ((2.0 * k) * (2.0 * k + 1.0));
    sum += term;
  }
  return std::fmod(n, 2.0) == 0 ? sum : -sum;
}

double BesselI0(double x) {
  // The sum of ((x/2)^k / k!)^2, to the term that adds nothing a double holds.
  const double half = x / 2;
  double term = 1;
  double sum = 1;
  for (int k = 1; k < 200; ++k) {
    term *= half / k;
    const double added = term * term;
    if (added < sum * 1e-17) break;
    sum += added;
  }
  return sum;
}

LoopResampler::LoopResampler(std::uint64_t input_length, std::uint64_t output_length,
                             std::span<const std::int16_t> before)
    : input_length_(input_length),
      output_length_(output_length),
      drift_(static_cast<std::int64_t>(input_length) - static_cast<std::int64_t>(output_length)),
      before_(kHalfWidth, 0) {
  // Squeezed, the band is cut below the new Nyquist frequency, so that nothing folds back.
  const double cutoff =
      std::min(1.0, static_cast<double>(output_length) / static_cast<double>(input_length));
  const double window_scale = 1.0 / BesselI0(kBeta);
  kernel_.resize(static_cast<std::size_t>(kHalfWidth * kPhases + 2), 0.0);
  for (int k = 0; k < kHalfWidth * kPhases; ++k) {
    const double x = static_cast<double>(k) / kPhases;
    const double ratio = x / kHalfWidth;
    const double window = BesselI0(kBeta * std::sqrt(1.0 - ratio * ratio)) * window_scale;
    const double sinc = k == 0 ? 1.0 : SinPi(cutoff * x) / (kPi * cutoff * x);
    kernel_[static_cast<std::size_t>(k)] = cutoff * sinc * window;
  }
  const std::size_t kept = std::min<std::size_t>(before.size(), kHalfWidth);
  std::copy(before.end() - static_cast<std::ptrdiff_t>(kept), before.end(),
            before_.end() - static_cast<std::ptrdiff_t>(kept));
}

std::int64_t LoopResampler::BaseOf(std::uint64_t index) const {
  const auto j = static_cast<std::int64_t>(index);
  return j + FloorDivide(j * drift_, static_cast<std::int64_t>(output_length_));
}

std::int16_t LoopResampler::InputAt(std::int64_t index) const {
  if (index < 0) return before_[static_cast<std::size_t>(kHalfWidth + index)];
  const auto at = static_cast<std::uint64_t>(index);
  if (at >= input_length_) {
    const std::uint64_t wrapped = at - input_length_;
    return wrapped < head_.size() ? head_[static_cast<std::size_t>(wrapped)] : 0;
  }
  const std::uint64_t within = at - window_first_;
  return within < window_.size() ? window_[static_cast<std::size_t>(within)] : 0;
}

std::int16_t LoopResampler::OutputAt(std::uint64_t index) const {
  const std::int64_t base = BaseOf(index);
  const auto j = static_cast<std::int64_t>(index);
  const auto output_length = static_cast<std::int64_t>(output_length_);
  const std::int64_t remainder =
      j * drift_ - FloorDivide(j * drift_, output_length) * output_length;
  const double fraction = static_cast<double>(remainder) / static_cast<double>(output_length);
  // The kernel at |fraction - k| for each input sample base + k; the weights are summed too, so
  // that a constant stays exactly that.
  double sum = 0;
  double weights = 0;
  for (int k = -kHalfWidth + 1; k <= kHalfWidth; ++k) {
    const double distance = k <= 0 ? fraction - k : k - fraction;
    const double position = distance * kPhases;
    const double floor = std::floor(position);
    const auto at = static_cast<std::size_t>(floor);
    const double part = position - floor;
    const double weight = kernel_[at] + (kernel_[at + 1] - kernel_[at]) * part;
    sum += weight * InputAt(base + k);
    weights += weight;
  }
  return static_cast<std::int16_t>(std::clamp(std::nearbyint(sum / weights), -32768.0, 32767.0));
}

void LoopResampler::Emit(std::uint64_t up_to, std::vector<std::int16_t>& out) {
  while (produced_ < output_length_ &&
         BaseOf(produced_) + kHalfWidth < static_cast<std::int64_t>(up_to)) {
    out.push_back(OutputAt(produced_));
    ++produced_;
  }
}

void LoopResampler::Push(std::span<const std::int16_t> in, std::vector<std::int16_t>& out) {
  // The loop's first samples are read again after its last.
  for (std::size_t k = 0; k < in.size() && head_.size() < kHalfWidth + 2; ++k) {
    head_.push_back(in[k]);
  }
  window_.insert(window_.end(), in.begin(), in.end());
  received_ += in.size();
  Emit(received_, out);
  // What the next output reaches back to is kept, the rest let go.
  const std::int64_t needed = BaseOf(produced_) - kHalfWidth + 1;
  if (needed > static_cast<std::int64_t>(window_first_) + 65536) {
    const std::uint64_t drop = static_cast<std::uint64_t>(needed) - window_first_;
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(drop));
    window_first_ += drop;
  }
}

void LoopResampler::Finish(std::vector<std::int16_t>& out) {
  while (produced_ < output_length_) {
    out.push_back(OutputAt(produced_));
    ++produced_;
  }
}

std::vector<std::int16_t> LaidOutLoop(std::span<const std::int16_t> sound,
                                      const SoundInfo::Loop& loop) {
  const LoopLayout layout = LayOutLoop(loop);
  const std::span<const std::int16_t> one = sound.subspan(
      static_cast<std::size_t>(loop.first), static_cast<std::size_t>(loop.last - loop.first + 1));
  std::vector<std::int16_t> copies;
  for (std::uint32_t copy = 0; copy < layout.copies; ++copy) {
    copies.insert(copies.end(), one.begin(), one.end());
  }
  if (copies.size() == layout.length) return copies;
  const std::size_t before =
      static_cast<std::size_t>(std::min<std::uint64_t>(loop.first, LoopResampler::kHalfWidth));
  LoopResampler resampler(copies.size(), layout.length,
                          sound.subspan(static_cast<std::size_t>(loop.first) - before, before));
  std::vector<std::int16_t> out;
  resampler.Push(copies, out);
  resampler.Finish(out);
  return out;
}

}  // namespace tonecrate
