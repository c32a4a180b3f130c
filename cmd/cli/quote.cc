#include "cli/quote.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

#include "cli/utf8.h"

namespace cli {
namespace {

struct Range {
  char32_t first, last;
};

bool InRanges(char32_t code, std::span<const Range> ranges) {
  for (const Range& range : ranges) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

// The invisible characters that change how a text around them is shown: the format characters
// (general category Cf: the bidirectional controls, zero-width characters, the byte-order mark,
// the tag characters) and the line and paragraph separators (Zl, Zp), as of Unicode 15.1.
constexpr std::array<Range, 21> kFormatCharacters = {{
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

bool IsFormatCharacter(char32_t code) { return InRanges(code, kFormatCharacters); }

// Characters beyond ASCII that a quoted text does not show as they are: the format characters
// above, the C1 controls, separators other than the plain space, surrogates, private use and
// the non-characters (U+FDD0 to U+FDEF and the last two code points of every plane).
bool IsPrintable(char32_t code) {
  if ((code & 0xFFFE) == 0xFFFE || IsFormatCharacter(code)) return false;
  static constexpr std::array<Range, 10> kHidden = {{
      {0x80, 0xA0},
      {0x1680, 0x1680},
      {0x2000, 0x200A},
      {0x202F, 0x202F},
      {0x205F, 0x205F},
      {0x3000, 0x3000},
      {0xD800, 0xF8FF},
      {0xFDD0, 0xFDEF},
      {0xE0002, 0xE001F},
      {0xF0000, 0x10FFFF},
  }};
  return !InRanges(code, kHidden);
}

void AppendFormatted(std::string& out, const char* format, unsigned value) {
  std::array<char, 16> buffer{};
  const int length = std::snprintf(buffer.data(), buffer.size(), format, value);
  out.append(buffer.data(), static_cast<std::size_t>(length));
}

void AppendByte(std::string& out, char byte) {
  AppendFormatted(out, "\\x%02x", static_cast<std::uint8_t>(byte));
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const auto byte = static_cast<std::uint8_t>(text[0]);
    if (byte < 0x80) {
      switch (byte) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (byte < 0x20 || byte == 0x7F) {
            AppendByte(out, text[0]);
          } else {
            out += text[0];
          }
      }
      text.remove_prefix(1);
      continue;
    }
    const DecodedCharacter character = DecodeUtf8(text);
    if (character.length == 0) {
      AppendByte(out, text[0]);
      text.remove_prefix(1);
      continue;
    }
    if (IsPrintable(character.code)) {
      out.append(text.substr(0, character.length));
    } else {
      AppendFormatted(out, character.code < 0x10000 ? "\\u%04x" : "\\U%08x",
                      static_cast<unsigned>(character.code));
    }
    text.remove_prefix(character.length);
  }
  out += '"';
  return out;
}

std::string EscapeForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const DecodedCharacter character = DecodeUtf8(text);
    const bool control = character.code < 0x20 || (character.code >= 0x7F && character.code < 0xA0);
    if (character.length == 0 || control) {
      // A C1 control is escaped byte by byte, like a byte that is not UTF-8.
      for (std::size_t i = 0; i < std::max<std::size_t>(character.length, 1); ++i) {
        AppendByte(out, text[i]);
      }
      text.remove_prefix(std::max<std::size_t>(character.length, 1));
      continue;
    }
    if (IsFormatCharacter(character.code)) {
      AppendFormatted(out, "\\u{%04X}", static_cast<unsigned>(character.code));
    } else {
      out.append(text.substr(0, character.length));
    }
    text.remove_prefix(character.length);
  }
  return out;
}

}  // namespace cli
