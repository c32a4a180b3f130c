/*
 * Converts text between UTF-8 and UTF-16 and puts Windows error codes into words. Both converters
 * call the API twice, first without a buffer to learn the length, then to fill a string of that
 * size. DescribeWindowsError passes the system's UTF-16 message through Utf8FromWide.
 */
#include "windows_support.h"

#include <windows.h>

namespace wadcarve {

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, converted.data(), size, nullptr, nullptr);
  return converted;
}

std::optional<std::wstring> WideFromUtf8(std::string_view text) {
  // Empty text is valid, but the API returns 0 for a length of 0, which the check below takes for
  // a failure.
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int size =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring converted(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, converted.data(), size);
  return converted;
}

std::string DescribeWindowsError(unsigned long code) {
  wchar_t* buffer = nullptr;
  // The system allocates the message and stores its address in `buffer`, hence the cast and the
  // LocalFree. On failure the code itself is the text, such as "error 5".
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? Utf8FromWide({buffer, length}) : "error " + std::to_string(code);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace wadcarve
