// One replacement of wadpatch: the entry its NAME names, and its FILE made into the VAG file
// that takes the entry's place.
#ifndef WADPATCH_REPLACEMENT_H_
#define WADPATCH_REPLACEMENT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/input_file.h"
#include "cli/wav_encoding.h"
#include "tonecrate/bytes.h"
#include "tonecrate/result.h"
#include "tonecrate/vag.h"

namespace wadpatch {

// The entry `name` names: "#N" the N-th (from 1); otherwise the one whose name is `name`, byte
// for byte or with its padding (NUL bytes, spaces) left out. Refused where none is, and where
// several are, with their numbers.
tonecrate::Result<std::size_t> FindEntry(const std::vector<tonecrate::VAGEntry>& entries,
                                         std::string_view name);

// How much of a replacement that comes from a stream is read: a VAG file's extent, a WAV file
// whole (within the memory a stream may take), and of anything else the bytes that tell it is
// neither.
cli::StreamBound ReplacementBound();

struct PreparedFile {
  std::vector<std::uint8_t> bytes;  // the VAG file, in the byte order of the archive's game
  bool encoded = false;             // made from a WAV file
  // The loop --loop=auto found in the WAV file, in its sample frames.
  std::optional<tonecrate::SoundInfo::Loop> found_loop;
};

// How a WAV file is encoded: the encoder's quality, and the loop given it (`loop`, else its own,
// else unless `no_loop` the replaced sound's, where that cuts nothing of it).
struct EncodingChoices {
  unsigned quality = 0;
  std::optional<cli::LoopRequest> loop;
  bool no_loop = false;
  std::optional<cli::LoopRequest::Point> crossfade;
  // Where set, how far a long encoding has got is shown through it, under `progress_name`.
  std::function<void(std::string_view)> show_progress;
  std::string progress_name;
};

// `file` made into a VAG file for the entry whose bytes are `replaced`: a VAG file (either byte
// order) checked and put into the game's byte order; a WAV file encoded as `choices` say, under
// the replaced sound's name. Either must have the replaced sound's rate and channels.
tonecrate::Result<PreparedFile> PrepareFile(tonecrate::ByteView file, tonecrate::ByteView replaced,
                                            std::int8_t game, const EncodingChoices& choices);

}  // namespace wadpatch

#endif  // WADPATCH_REPLACEMENT_H_
