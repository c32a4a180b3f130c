// UTF-8 inside the programs, UTF-16 at the Windows API.
#ifndef PLATFORM_UTF16_H_
#define PLATFORM_UTF16_H_

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Unpaired surrogates become U+FFFD.
std::string Utf8FromWide(std::wstring_view text);
// Nothing for bytes that are not UTF-8.
std::optional<std::wstring> WideFromUtf8(std::string_view text);

}  // namespace platform

#endif  // PLATFORM_UTF16_H_
