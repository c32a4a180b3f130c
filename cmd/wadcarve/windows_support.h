// UTF-8 inside the program, UTF-16 at the Windows API, and the system's error descriptions.
#ifndef WADCARVE_WINDOWS_SUPPORT_H_
#define WADCARVE_WINDOWS_SUPPORT_H_

#include <optional>
#include <string>
#include <string_view>

namespace wadcarve {

// Unpaired surrogates become U+FFFD.
std::string Utf8FromWide(std::wstring_view text);
// Nothing for bytes that are not UTF-8.
std::optional<std::wstring> WideFromUtf8(std::string_view text);

// The system's own description of an error code, without the line break it ends with.
std::string DescribeWindowsError(unsigned long code);

}  // namespace wadcarve

#endif  // WADCARVE_WINDOWS_SUPPORT_H_
