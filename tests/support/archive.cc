/*
 * Builds small inputs in memory from their arguments alone, so that a test can work out the
 * expected bytes beside them.
 */
#include "support/archive.h"

namespace tonecrate::testing {

std::string FakeVag(std::string_view magic, std::size_t size, char fill) {
  std::string file(magic.substr(0, size));
  file.resize(size, fill);
  return file;
}

std::string Dictionary(std::size_t stride, std::initializer_list<std::string_view> names) {
  std::string dictionary;
  std::uint32_t index = 0;
  for (std::string_view name : names) {
    // Little-endian: record 258 begins 02 01 00 00.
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

std::string Pattern(std::size_t size) {
  std::string content(size, '\0');
  // The quotient breaks the 256-byte cycle of i * 7: byte 0 is 0, byte 256 is 1.
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  return content;
}

}  // namespace tonecrate::testing
