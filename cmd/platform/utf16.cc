/*
 * Converts between UTF-16 and UTF-8 with two calls each way, one to measure and one to fill; only
 * malformed UTF-8 is reported, as nullopt.
 */
#include "platform/utf16.h"

#include <windows.h>

namespace platform {

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // With no flags set, an unpaired surrogate becomes U+FFFD, so such text does not convert back.
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, converted.data(), size, nullptr, nullptr);
  return converted;
}

std::optional<std::wstring> WideFromUtf8(std::string_view text) {
  // The converter fails on a zero length, which would turn empty text into nullopt below.
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int size =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring converted(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, converted.data(), size);
  return converted;
}

}  // namespace platform
