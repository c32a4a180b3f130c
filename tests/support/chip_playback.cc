#include "support/chip_playback.h"

#include <cstddef>
#include <optional>

#include "adpcm.h"
#include "vag_format.h"

namespace tonecrate::testing {
namespace {

using adpcm::kFrameSize;
using adpcm::kSamplesPerFrame;

void DecodeFrameInto(const std::uint8_t* frame, std::int64_t& previous, std::int64_t& older,
                     std::vector<std::int16_t>& out) {
  const unsigned predictor = frame[0] >> 4;
  const unsigned shift = frame[0] & 0xF;
  std::int16_t samples[kSamplesPerFrame];
  switch (predictor) {
    case 0:
      adpcm::DecodeFrame<0, 1>(frame + 2, shift, previous, older, samples);
      break;
    case 1:
      adpcm::DecodeFrame<1, 1>(frame + 2, shift, previous, older, samples);
      break;
    case 2:
      adpcm::DecodeFrame<2, 1>(frame + 2, shift, previous, older, samples);
      break;
    case 3:
      adpcm::DecodeFrame<3, 1>(frame + 2, shift, previous, older, samples);
      break;
    default:
      adpcm::DecodeFrame<4, 1>(frame + 2, shift, previous, older, samples);
      break;
  }
  out.insert(out.end(), samples, samples + kSamplesPerFrame);
}

// One channel's frames, after its header.
PlayedChannel PlayChannel(const std::vector<std::uint8_t>& data, unsigned passes) {
  std::optional<std::size_t> first;
  std::optional<std::size_t> last;
  const std::size_t frames = data.size() / kFrameSize;
  for (std::size_t f = 0; f < frames && !last; ++f) {
    const std::uint8_t flags = data[f * kFrameSize + 1] & adpcm::kEndMarker;
    if (flags == adpcm::kEndMarker) break;
    if ((flags & adpcm::kStartsLoop) != 0 && !first) first = f;
    if ((flags & (adpcm::kEndsSound | adpcm::kRepeats)) == (adpcm::kEndsSound | adpcm::kRepeats)) {
      last = f;
    }
  }
  PlayedChannel played;
  if (!first || !last || *last < *first) return played;
  std::int64_t previous = 0;
  std::int64_t older = 0;
  for (std::size_t f = 0; f < *first; ++f) {
    DecodeFrameInto(&data[f * kFrameSize], previous, older, played.before);
  }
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
  const bool stereo = file.size() >= kStereoBlockSize + kHeaderSize &&
                      ReadVAGHeaderMagic(file.subspan(kStereoBlockSize, kMagicSize)) ==
                          ReadVAGHeaderMagic(file.first(kMagicSize));
  std::vector<std::vector<std::uint8_t>> streams(stereo ? 2 : 1);
  if (!stereo) {
    streams[0].assign(file.begin(), file.end());
  } else {
    for (std::size_t at = 0; at < file.size(); at += kStereoBlockSize) {
      const std::size_t end = std::min(file.size(), at + kStereoBlockSize);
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

}  // namespace tonecrate::testing
