/*
 * Decodes a VAG file's loop over several passes and measures the click at the jump back. PlayLoop
 * splits the file into channels, strips each header and hands the frames to PlayChannel, which
 * finds the loop and decodes it through DecodeFrameInto. The two previous samples travel by
 * reference through all those calls, so each pass starts from the history the last one left.
 * ClickAtJump then compares the jump with the rest of the sound.
 */
#include "support/chip_playback.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "support/adpcm_model.h"
#include "tonecrate/format.h"

namespace tonecrate::testing {
namespace {

constexpr std::size_t kHeaderSize = kVAGHeaderSize;
constexpr std::size_t kFrameSize = kVAGFrameSize;

void DecodeFrameInto(const std::uint8_t* frame, std::int64_t& previous, std::int64_t& older,
                     std::vector<std::int16_t>& out) {
  // Predictors above 4 are taken as 4, so a first byte of 0x70 decodes like 0x40.
  const int predictor = std::min(frame[0] >> 4, 4);
  const unsigned shift = frame[0] & 0xFu;
  for (std::size_t i = 0; i < kSamplesPerVAGFrame; ++i) {
    const unsigned byte = frame[2 + i / 2];
    // The low half of each byte is the earlier sample.
    const unsigned bits = (i % 2 == 0 ? byte : byte >> 4) & 0xFu;
    // Four-bit two's complement: 7 stays 7, 8 becomes -8 and 15 becomes -1.
    const int nibble = bits >= 8 ? static_cast<int>(bits) - 16 : static_cast<int>(bits);
    const std::int64_t sample = ModelSample(nibble, shift, predictor, previous, older);
    out.push_back(ModelClamp(sample));
    older = previous;
    // The history keeps the sample as it was before clamping; storing the clamped one would change
    // the predictions that follow a peak.
    previous = sample;
  }
}

// One channel's frames, after its header.
PlayedChannel PlayChannel(const std::vector<std::uint8_t>& data, unsigned passes) {
  std::optional<std::size_t> first;
  std::optional<std::size_t> last;
  const std::size_t frames = data.size() / kFrameSize;
  for (std::size_t f = 0; f < frames && !last; ++f) {
    const std::uint8_t flags = data[f * kFrameSize + 1] & kFrameEndMarker;
    // All the marker bits together end the search before the loop bits are looked at, since this
    // value contains them too.
    if (flags == kFrameEndMarker) break;
    // The first loop start counts; later ones are ignored.
    if ((flags & kFrameStartsLoop) != 0 && !first) first = f;
    if ((flags & (kFrameEndsSound | kFrameRepeats)) == (kFrameEndsSound | kFrameRepeats)) {
      last = f;
    }
  }
  PlayedChannel played;
  // Without a complete loop both lists stay empty, and so there are no passes to index.
  if (!first || !last || *last < *first) return played;
  std::int64_t previous = 0;
  std::int64_t older = 0;
  for (std::size_t f = 0; f < *first; ++f) {
    DecodeFrameInto(&data[f * kFrameSize], previous, older, played.before);
  }
  // The history is not reset between passes, which is what makes the second pass differ from the
  // first.
  for (unsigned pass = 0; pass < passes; ++pass) {
    std::vector<std::int16_t>& samples = played.passes.emplace_back();
    for (std::size_t f = *first; f <= *last; ++f) {
      DecodeFrameInto(&data[f * kFrameSize], previous, older, samples);
    }
  }
  return played;
}

}  // namespace

std::vector<PlayedChannel> PlayLoop(std::span<const std::uint8_t> file, unsigned passes) {
  if (file.size() < kHeaderSize) return {};
  // A second header one block into the file, with the same magic as the first, marks a stereo
  // file.
  const bool stereo = file.size() >= kStereoBlockSize + kHeaderSize &&
                      ReadVAGHeaderMagic(file.subspan(kStereoBlockSize, kMagicSize)) ==
                          ReadVAGHeaderMagic(file.first(kMagicSize));
  std::vector<std::vector<std::uint8_t>> streams(stereo ? 2 : 1);
  if (!stereo) {
    streams[0].assign(file.begin(), file.end());
  } else {
    for (std::size_t at = 0; at < file.size(); at += kStereoBlockSize) {
      const std::size_t end = std::min(file.size(), at + kStereoBlockSize);
      // Blocks alternate between the channels: bytes of block 0 and 2 go to the first, those of
      // block 1 and 3 to the second. The last block may be short.
      std::vector<std::uint8_t>& stream = streams[(at / kStereoBlockSize) % 2];
      stream.insert(stream.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                    file.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  std::vector<PlayedChannel> channels;
  for (std::vector<std::uint8_t>& stream : streams) {
    stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(kHeaderSize));
    channels.push_back(PlayChannel(stream, passes));
  }
  return channels;
}

double ClickAtJump(const PlayedChannel& channel, std::span<const std::int16_t> sound,
                   std::uint64_t loop_first, std::uint64_t loop_last, std::uint32_t rate) {
  // A two-hundredth of a second, so 220 samples at 44100 Hz, and at least one sample at very low
  // rates.
  const std::size_t window = std::max<std::size_t>(rate / 200, 1);
  // The energy of the second difference of `samples` in each window of `starts`.
  const auto energies = [&](std::span<const std::int16_t> samples,
                            const std::vector<std::size_t>& starts) {
    std::vector<double> found;
    for (const std::size_t from : starts) {
      double sum = 0;
      // The second difference reads two samples back, so the sum cannot begin before index 2.
      for (std::size_t i = std::max<std::size_t>(from, 2); i < from + window && i < samples.size();
           ++i) {
        const double high = static_cast<double>(samples[i]) - 2.0 * samples[i - 1] + samples[i - 2];
        sum += high * high;
      }
      found.push_back(sum);
    }
    return found;
  };
  // The first pass is left out because its history comes from the samples before the loop.
  const std::vector<std::int16_t>& pass = channel.passes[1];
  std::vector<std::int16_t> both = pass;
  both.insert(both.end(), channel.passes[2].begin(), channel.passes[2].end());
  std::vector<std::size_t> starts;
  for (std::size_t from = 2; from + window <= both.size(); from += window) starts.push_back(from);
  if (starts.empty()) return 0;
  std::vector<double> windows = energies(both, starts);
  std::sort(windows.begin(), windows.end());
  // The floor of 1 keeps silence from causing a division by zero.
  double reference = std::max(windows[windows.size() / 2], 1.0);
  // The same windows where the sound itself runs into the loop's first sample, and the sound's
  // own windows at the loop's two ends: what the jump holds without a click.
  const auto across = [&](std::size_t jump) {
    // One window straddles the jump and one ends at it. For a jump at 1000 and a window of 220
    // they start at 890 and 780; near the beginning they are held at 0.
    return std::vector<std::size_t>{jump > window / 2 ? jump - window / 2 : 0,
                                    jump > window ? jump - window : 0};
  };
  if (loop_first >= window && loop_first < sound.size()) {
    const std::vector<double> entered =
        energies(sound, across(static_cast<std::size_t>(loop_first)));
    reference = std::max({reference, entered[0], entered[1]});
  }
  if (loop_last < sound.size() && loop_last + 1 >= window) {
    // The second window ends with `loop_last` itself, hence the 1 added before the window is taken
    // off.
    const std::vector<double> ends = energies(
        sound,
        {static_cast<std::size_t>(loop_first), static_cast<std::size_t>(loop_last + 1 - window)});
    reference = std::max({reference, ends[0], ends[1]});
  }
  const std::vector<double> jumped = energies(both, across(pass.size()));
  // Energies, not amplitudes, are compared, so the factor is 10: a hundredfold energy gives 20 dB,
  // and a jump quieter than the reference gives a negative result.
  return 10 * std::log10(std::max({jumped[0], jumped[1], 1.0}) / reference);
}

}  // namespace tonecrate::testing
