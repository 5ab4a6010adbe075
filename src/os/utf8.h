// Texts checked and escaped: UTF-8 checks of texts that travel to the daemon (its messages carry
// text fields, and a field that is not valid UTF-8 cannot be encoded), and the escapes that keep a
// text from others on one line of a log or a terminal.
#pragma once

#include <string>
#include <string_view>

namespace os {

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUTF8(std::string_view s);

// `s` in double quotes with backslash escapes for quotes, backslashes, control characters and
// every byte that is not part of a well-formed UTF-8 sequence ("nqn.\xff").
std::string QuoteBytes(std::string_view s);

// `s` with every control character written as an escape (\n, \r, \t, \xNN), so that it stays one
// line of a log or a stream whatever it holds, and no escape sequence reaches a terminal.
std::string EscapeControl(std::string_view s);

}  // namespace os
