/*
 * Cuts blanks or white space off the ends of a text and returns the rest as a new string.
 */
#include "common/trim.h"

namespace common {

std::string TrimTrailingBlanks(const std::string& s) {
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string TrimSpace(const std::string& s) {
  constexpr const char* kSpace = " \t\n\v\f\r";
  size_t begin = s.find_first_not_of(kSpace);
  // A text of white space alone must leave here, since substr throws when begin is npos.
  if (begin == std::string::npos) return std::string();
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

}  // namespace common
