// What the scanner and the decoder both know of a VAG file's bytes.
#ifndef TONECRATE_VAG_LAYOUT_H_
#define TONECRATE_VAG_LAYOUT_H_

#include <cstddef>

namespace tonecrate {

// "VAGp" or "pGAV", the first bytes of a header.
inline constexpr std::size_t kMagicSize = 4;
// A VAG header, its magic included, and where its two words lie: the size of the data after
// it and the sample rate, big-endian after "VAGp", little-endian after "pGAV".
inline constexpr std::size_t kHeaderSize = 48;
inline constexpr std::size_t kDataSizeOffset = 12;
inline constexpr std::size_t kSampleRateOffset = 16;
// Stereo sound alternates its two channels in blocks of this many bytes, each channel a header
// and its data, in a file as in the archive; the blocks may hold a magic by chance.
inline constexpr std::size_t kStereoBlockSize = 0x2000;

}  // namespace tonecrate

#endif  // TONECRATE_VAG_LAYOUT_H_
