// Small archives and dictionaries, built byte by byte for the tests.
#ifndef WADCARVE_TESTS_WAD_BUILDER_H_
#define WADCARVE_TESTS_WAD_BUILDER_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tonecrate/vag.h"

namespace wadcarve::testing {

// A file of `size` bytes that starts with `magic` and is filled with `fill` (never part of
// any magic or layout word).
std::string VagFile(std::string_view magic, std::size_t size, char fill = '.');

// Records of `stride` bytes: a 4-byte field, then the name padded with NUL bytes (or cut) to
// stride - 4 bytes.
std::string Dictionary(std::size_t stride, std::initializer_list<std::string_view> names);

inline tonecrate::ByteView View(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace wadcarve::testing

#endif  // WADCARVE_TESTS_WAD_BUILDER_H_
