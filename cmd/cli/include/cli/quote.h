// Texts from outside the program, shown so that every byte of them can be told.
#ifndef CLI_QUOTE_H_
#define CLI_QUOTE_H_

#include <string>
#include <string_view>

namespace cli {

// `text` in double quotes, with backslash escapes for quotes, backslashes, control and other
// non-printable characters and bytes that are not UTF-8; printable UTF-8 stays as it is.
std::string Quote(std::string_view text);

// `text` for a terminal: each control character (C0, DEL and C1) and each byte that is not
// UTF-8 becomes \xHH, byte by byte, so that the terminal never receives a control sequence
// from outside and a message stays on its line; each invisible format character (a
// bidirectional control, a zero-width character, a line or paragraph separator) becomes
// \u{XXXX}, its code point in hexadecimal, so that nothing reorders or hides the text around
// it. Everything else stays as it is.
std::string EscapeForTerminal(std::string_view text);

}  // namespace cli

#endif  // CLI_QUOTE_H_
