// Reading UTF-8 one character at a time.
#ifndef CLI_UTF8_H_
#define CLI_UTF8_H_

#include <cstddef>
#include <string_view>

namespace cli {

struct DecodedCharacter {
  char32_t code = 0;
  std::size_t length = 0;  // 0: the text does not start with a valid, shortest-form character
};

// The character at the start of `text` (not empty).
DecodedCharacter DecodeUtf8(std::string_view text);

}  // namespace cli

#endif  // CLI_UTF8_H_
