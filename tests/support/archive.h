// Small archives and dictionaries, built byte by byte for the tests, and the byte view of a
// text.
#ifndef TESTS_SUPPORT_ARCHIVE_H_
#define TESTS_SUPPORT_ARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tonecrate/vag.h"

namespace tonecrate::testing {

// A file of `size` bytes that starts with `magic` and is filled with `fill` (never part of
// any magic or layout word).
std::string FakeVag(std::string_view magic, std::size_t size, char fill = '.');

// Records of `stride` bytes: a 4-byte field, then the name padded with NUL bytes (or cut) to
// stride - 4 bytes.
std::string Dictionary(std::size_t stride, std::initializer_list<std::string_view> names);

// An archive packed as the games pack theirs: each file on a boundary of `unit` bytes, the gap
// after it zeros, and a dictionary record per file whose field holds the file's offset in units
// (little-endian, or big-endian), then its name. Records of 12 bytes for game 1, 16 otherwise.
struct PackedArchive {
  std::string wad;
  std::string dict;
};
struct PackedFile {
  std::string name;
  std::string file;
};
PackedArchive Pack(std::int8_t game, std::initializer_list<PackedFile> files,
                   std::uint32_t unit = 2048, bool big_endian_fields = false);

// `wad` fed `chunk` bytes at a time to a scan made with `options`, fed again from the first
// byte to a scan told the layout where it says so: that scan, ended, and the pieces it handed
// on; `check` sees each piece handed on, with its held bytes, those of a scan started again too.
struct ChunkedScan {
  // Empty where a chunk or the end failed, or a scan told the layout said to start again.
  std::optional<VAGScan> scan;
  std::vector<VAGPiece> handed;  // their names left empty
  int starts = 0;
  bool told_layout_started_again = false;
};
ChunkedScan ScanInChunks(ByteView wad, VAGScan::Options options, std::size_t chunk,
                         const VAGScan::PieceSink& check = {});

// A content whose bytes differ from position to position, so that a misplaced chunk shows.
std::string Pattern(std::size_t size);

// The bytes of a text, and the text of some bytes.
inline ByteView View(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}
inline std::string Text(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace tonecrate::testing

#endif  // TESTS_SUPPORT_ARCHIVE_H_
