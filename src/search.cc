#include "search.h"

#include <cstring>

namespace tonecrate {

std::int64_t FindFirst(std::span<const std::uint8_t> haystack, std::uint64_t from,
                       std::string_view needle) {
  const std::size_t size = haystack.size();
  if (from >= size || needle.size() > size - from) return kNotFound;
  const std::uint8_t* const begin = haystack.data();
  const std::uint8_t* cursor = begin + from;
  // The last position at which a whole needle still fits.
  const std::uint8_t* const last = begin + (size - needle.size());
  const auto first_byte = static_cast<unsigned char>(needle[0]);
  while (cursor <= last) {
    const void* hit = std::memchr(cursor, first_byte, static_cast<std::size_t>(last - cursor) + 1);
    if (hit == nullptr) return kNotFound;
    cursor = static_cast<const std::uint8_t*>(hit);
    if (std::memcmp(cursor, needle.data(), needle.size()) == 0) return cursor - begin;
    ++cursor;
  }
  return kNotFound;
}

}  // namespace tonecrate
