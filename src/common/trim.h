// Trimming of blanks and white space around texts (identity texts, table fields).
#pragma once

#include <string>

namespace common {

// `s` without its trailing blanks: drives report identity texts padded to a fixed width.
std::string TrimTrailingBlanks(const std::string& s);

// `s` without leading and trailing white space (blanks, tabs, line breaks).
std::string TrimSpace(const std::string& s);

}  // namespace common
