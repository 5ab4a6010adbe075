// Small helpers for device names and identity texts.
#pragma once

#include <string>

namespace common {

// `s` without its trailing blanks: drives report identity texts padded to a fixed width.
std::string TrimTrailingBlanks(const std::string& s);

// `s` without leading and trailing white space (blanks, tabs, line breaks).
std::string TrimSpace(const std::string& s);

// Number of file-system entries that the host path `pattern` matches as a glob pattern
// ("/dev/nvme0n1", "/dev/sd*"); the pattern is re-rooted under the host root first.
int CountGlobMatches(const std::string& pattern);

}  // namespace common
