// A folder of an archive's sounds, as wadcarve carved them and vag2wav converted them, matched to
// the archive's entries by name, and told apart from the entries' own sounds: what goes back.
#ifndef TONECRATE_REPACK_H_
#define TONECRATE_REPACK_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tonecrate/bytes.h"
#include "tonecrate/result.h"

namespace tonecrate {

// The extensions of the files wadcarve and vag2wav write of an entry named NAME: NAME.VAGp and
// NAME.wav.
inline constexpr std::string_view kVAGFileExtension = ".VAGp";
inline constexpr std::string_view kWAVFileExtension = ".wav";

// An entry's name without the padding of its dictionary record (NUL bytes and spaces at its
// end), as a name typed or a file name gives it.
std::string_view UnpaddedName(std::string_view name);

enum class SoundFileKind { kVAG, kWAV };

struct MatchedFile {
  std::string name;  // the file's, in the folder
  std::size_t entry = 0;
  SoundFileKind kind = SoundFileKind::kVAG;
};

// A file that matches no entry, and why in words: "names no entry of the archive", "is neither
// NAME.VAGp nor NAME.wav", "names entries #2 and #5".
struct UnmatchedFile {
  std::string name;
  std::string why;
};

struct FolderMatch {
  std::vector<MatchedFile> matched;      // by entry, a VAG file before a WAV file
  std::vector<UnmatchedFile> unmatched;  // by name
};

// The files named `file_names` matched to the entries named `entry_names`: NAME.VAGp or
// NAME.wav for the entry NAME, its padding left out or not; game 3's numbered entries by their
// numbers. A name that several entries share matches none of them.
FolderMatch MatchFolder(std::span<const std::string> entry_names,
                        std::span<const std::string> file_names);

// Whether `file` holds the entry's own sound, as wadcarve or vag2wav wrote it and nobody edited
// it since: a VAG file equal to the entry byte for byte; a WAV file of the rate, the channels,
// the loop and the samples of the entry decoded. Fails where the entry cannot be decoded; a
// WAV file that cannot be read holds another sound.
Result<bool> HoldsEntrysSound(ByteView file, SoundFileKind kind, ByteView entry);

}  // namespace tonecrate

#endif  // TONECRATE_REPACK_H_
