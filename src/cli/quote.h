// Quoting of values inside messages.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// `s` in double quotes, with backslash escapes for quotes, backslashes and control characters
// (\n, \t, \r, \xNN): "a \"b\"".
std::string QuoteText(std::string_view s);

}  // namespace cli
