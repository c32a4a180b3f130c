// Reading UTF-8 one character at a time.
#ifndef TOOLKIT_UTF8_H_
#define TOOLKIT_UTF8_H_

#include <cstddef>
#include <string_view>

namespace toolkit {

struct DecodedCharacter {
  char32_t code = 0;
  std::size_t length = 0;  // 0: the text does not start with a valid, shortest-form character
};

// The character at the start of `text` (not empty).
DecodedCharacter DecodeUtf8(std::string_view text);

}  // namespace toolkit

#endif  // TOOLKIT_UTF8_H_
