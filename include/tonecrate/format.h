// The formats' facts that a caller needs without the library's insides: the sizes of a VAG
// file's header and frames, the games there are, and what a file is by its first bytes.
#ifndef TONECRATE_FORMAT_H_
#define TONECRATE_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tonecrate/bytes.h"
#include "tonecrate/game.h"

namespace tonecrate {

// A VAG file: a header of 48 bytes ("VAGp" or "pGAV" first), then frames of 16 bytes, each of
// 28 samples of one channel.
inline constexpr std::size_t kVAGHeaderSize = 48;
inline constexpr std::size_t kVAGFrameSize = 16;
inline constexpr std::size_t kSamplesPerVAGFrame = 28;

// The JAK games whose archives the library reads: 1 to 3.
inline constexpr std::int8_t kFirstGame = 1;
inline constexpr std::int8_t kLastGame = 3;
constexpr bool IsGame(long long number) { return number >= kFirstGame && number <= kLastGame; }

// The byte order that the VAG magic `bytes` start with tells ("VAGp" big-endian, "pGAV"
// little-endian), or nothing where they start with neither.
std::optional<ByteOrder> ReadVAGHeaderMagic(ByteView bytes);

// What a file is by its first four bytes: a VAG file (either magic), a WAV file ("RIFF"), or
// neither, fewer bytes included.
enum class FileKind { kOther, kVAG, kWAV };
FileKind KindOfFile(ByteView start);

}  // namespace tonecrate

#endif  // TONECRATE_FORMAT_H_
