/*
 * Builds small archives in memory and drives a scan over one chunk by chunk. Pack and Dictionary
 * write their records byte by byte, so the byte order does not depend on the machine. ScanInChunks
 * carries the scan through its feed, restart and end steps, and its result holds a scan only once
 * End has succeeded.
 */
#include "support/archive.h"

#include <algorithm>
#include <utility>

namespace tonecrate::testing {

ChunkedScan ScanInChunks(ByteView wad, VAGScan::Options options, std::size_t chunk,
                         const VAGScan::PieceSink& check) {
  ChunkedScan result;
  const VAGScan::PieceSink take = [&](std::uint64_t offset, std::uint64_t size,
                                      std::optional<ByteView> held) {
    result.handed.push_back({"", offset, size});
    if (check) check(offset, size, held);
  };
  VAGScan scan(options);
  result.starts = 1;
  for (std::size_t at = 0; at < wad.size();) {
    const std::size_t size = std::min(chunk, wad.size() - at);
    const Result<VAGScan::Outcome> fed = scan.Feed(wad.subspan(at, size), take);
    // A failed feed leaves `result.scan` empty, but the pieces handed on so far stay in `handed`.
    if (!fed) return result;
    if (*fed == VAGScan::Outcome::kGoOn) {
      at += size;
      continue;
    }
    if (options.stereo) {
      result.told_layout_started_again = true;
      return result;
    }
    // The layout must be read from the old scan before the next line replaces it.
    options.stereo = scan.stereo();
    scan = VAGScan(options);
    // Pieces from the abandoned scan would otherwise be listed twice; `check` has already seen
    // them.
    result.handed.clear();
    ++result.starts;
    at = 0;
  }
  if (!scan.End(take)) return result;
  result.scan = std::move(scan);
  return result;
}

std::string FakeVag(std::string_view magic, std::size_t size, char fill) {
  std::string file(magic.substr(0, size));
  file.resize(size, fill);
  return file;
}

std::string Dictionary(std::size_t stride, std::initializer_list<std::string_view> names) {
  std::string dictionary;
  std::uint32_t index = 0;
  for (std::string_view name : names) {
    for (int shift = 0; shift < 32; shift += 8) {
      dictionary += static_cast<char>((index >> shift) & 0xFF);
    }
    std::string padded(name.substr(0, stride - 4));
    padded.resize(stride - 4, '\0');
    dictionary += padded;
    ++index;
  }
  return dictionary;
}

PackedArchive Pack(std::int8_t game, std::initializer_list<PackedFile> files, std::uint32_t unit,
                   bool big_endian_fields) {
  const std::size_t stride = game == 1 ? 12 : 16;
  PackedArchive archive;
  for (const PackedFile& file : files) {
    // Taken before the file is appended, when the archive ends on a boundary. With units of 2048,
    // a first file of 3000 bytes is padded to 4096, so the second record's field is 2.
    const auto field = static_cast<std::uint32_t>(archive.wad.size() / unit);
    for (int k = 0; k < 4; ++k) {
      const int shift = big_endian_fields ? 24 - 8 * k : 8 * k;
      archive.dict += static_cast<char>((field >> shift) & 0xFF);
    }
    std::string padded = file.name.substr(0, stride - 4);
    padded.resize(stride - 4, '\0');
    archive.dict += padded;
    archive.wad += file.file;
    // Rounds up, so a size already on a boundary gains nothing, and an empty file shares its
    // offset with the next one.
    archive.wad.resize((archive.wad.size() + unit - 1) / unit * unit, '\0');
  }
  return archive;
}

std::string Pattern(std::size_t size) {
  std::string content(size, '\0');
  // Multiples of 7 alone would repeat every 256 bytes; the second term shifts them, so byte 0 is 0
  // and byte 256 is 1.
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  return content;
}

}  // namespace tonecrate::testing
