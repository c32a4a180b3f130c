/*
 * Turns a byte string into a double-quoted form in which hidden characters and malformed bytes
 * appear as escapes. Quote walks the view from the front: ASCII is settled by a switch, other
 * bytes go to DecodeUtf8, and a decoded character is copied or escaped as IsPrintable decides.
 * Each pass of the loop drops at least one byte, so it ends for any input.
 */
#include "quote.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace wadcarve {
namespace {

// Decodes one UTF-8 character at the start of `text`; returns its code point and length, or a
// length of 0 for a byte that does not start a valid, shortest-form character.
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text) {
  // Without the unsigned cast, a signed char would make 0xE2 negative and it would match no lead
  // range.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  // Read before any size check, so `text` must not be empty.
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  // C0 and C1 could only begin overlong forms, and F5 upwards only values past 0x10FFFF, so none
  // of them counts as a lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u, minimum = 0x10000;
  } else {
    return {0, 0};
  }
  if (text.size() < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return {0, 0};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  // E0 80 AF passes the loop but yields 0x2F, below the minimum of 0x800, and is rejected here as
  // overlong.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0, 0};
  return {code, length};
}

// Characters beyond ASCII that are not shown as they are: controls, separators other than the
// plain space, invisible format characters, private use and non-characters.
bool IsPrintable(char32_t code) {
  struct Range {
    char32_t first, last;
  };
  // The ranges are inclusive and not fully sorted, which the linear scan below allows and a binary
  // search would not.
  static constexpr std::array<Range, 22> kHidden = {{
      {0x80, 0xA0},        {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
      {0x6DD, 0x6DD},      {0x70F, 0x70F},     {0x1680, 0x1680},   {0x180E, 0x180E},
      {0x2000, 0x200F},    {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},
      {0x3000, 0x3000},    {0xD800, 0xF8FF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
      {0xFFFE, 0xFFFF},    {0x110BD, 0x110BD}, {0x1D173, 0x1D17A}, {0xE0001, 0xE007F},
      {0xF0000, 0x10FFFF}, {0x1FFFE, 0x1FFFF},
  }};
  for (const Range& range : kHidden) {
    if (code >= range.first && code <= range.last) return false;
  }
  return true;
}

void AppendFormatted(std::string& out, const char* format, unsigned value) {
  // The longest result, a backslash, U and eight digits, takes 11 bytes with its NUL. snprintf
  // returns the untruncated length, so a longer format would need a larger buffer.
  std::array<char, 16> buffer{};
  const int length = std::snprintf(buffer.data(), buffer.size(), format, value);
  out.append(buffer.data(), static_cast<std::size_t>(length));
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
            AppendFormatted(out, "\\x%02x", byte);
          } else {
            out += static_cast<char>(byte);
          }
      }
      text.remove_prefix(1);
      continue;
    }
    const auto [code, length] = DecodeUtf8(text);
    // Only the offending byte is consumed and decoding restarts at the next one, so E2 82 41
    // becomes two hex escapes followed by a plain A.
    if (length == 0) {
      AppendFormatted(out, "\\x%02x", byte);
      text.remove_prefix(1);
    } else {
      if (IsPrintable(code)) {
        out.append(text.substr(0, length));
      } else {
        AppendFormatted(out, code < 0x10000 ? "\\u%04x" : "\\U%08x", static_cast<unsigned>(code));
      }
      text.remove_prefix(length);
    }
  }
  out += '"';
  return out;
}

}  // namespace wadcarve
