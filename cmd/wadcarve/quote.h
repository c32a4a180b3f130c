#ifndef WADCARVE_QUOTE_H_
#define WADCARVE_QUOTE_H_

#include <string>
#include <string_view>

namespace wadcarve {

// `text` in double quotes, with backslash escapes for quotes, backslashes, control and other
// non-printable characters and bytes that are not UTF-8; printable UTF-8 stays as it is.
std::string Quote(std::string_view text);

}  // namespace wadcarve

#endif  // WADCARVE_QUOTE_H_
