// UTF-8 inside the programs, UTF-16 at the Windows API.
#ifndef TOOLKIT_UTF16_H_
#define TOOLKIT_UTF16_H_

#include <optional>
#include <string>
#include <string_view>

namespace toolkit {

// Unpaired surrogates become U+FFFD.
std::string Utf8FromWide(std::wstring_view text);
// Nothing for bytes that are not UTF-8.
std::optional<std::wstring> WideFromUtf8(std::string_view text);

}  // namespace toolkit

#endif  // TOOLKIT_UTF16_H_
