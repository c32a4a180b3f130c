// One replacement of wadpatch: the entry its NAME names, and its FILE made into the VAG file
// that takes the entry's place.
#ifndef WADPATCH_REPLACEMENT_H_
#define WADPATCH_REPLACEMENT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tonecrate/bytes.h"
#include "tonecrate/result.h"
#include "tonecrate/vag.h"

namespace wadpatch {

// The entry `name` names: "#N" the N-th (from 1); otherwise the one whose name is `name`, byte
// for byte or with its padding (NUL bytes, spaces) left out. Refused where none is, and where
// several are, with their numbers.
tonecrate::Result<std::size_t> FindEntry(const std::vector<tonecrate::VAGEntry>& entries,
                                         std::string_view name);

struct PreparedFile {
  std::vector<std::uint8_t> bytes;  // the VAG file, in the byte order of the archive's game
  bool encoded = false;             // made from a WAV file
};

// `file` made into a VAG file for the entry whose bytes are `replaced`: a VAG file (either byte
// order) checked and put into the game's byte order; a WAV file encoded with `quality`, its loop
// or (unless `no_loop`) the replaced sound's, under the replaced sound's name. Either must have
// the replaced sound's rate and channels.
tonecrate::Result<PreparedFile> PrepareFile(tonecrate::ByteView file, tonecrate::ByteView replaced,
                                            std::int8_t game, unsigned quality, bool no_loop);

}  // namespace wadpatch

#endif  // WADPATCH_REPLACEMENT_H_
