/*
 * Trims identity texts and counts the host entries that match a glob pattern.
 */
#include "common/device.h"

#include <glob.h>

#include "common/paths.h"

namespace common {

std::string TrimTrailingBlanks(const std::string& s) {
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string TrimSpace(const std::string& s) {
  constexpr const char* kSpace = " \t\n\v\f\r";
  size_t begin = s.find_first_not_of(kSpace);
  if (begin == std::string::npos) return std::string();
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

int CountGlobMatches(const std::string& pattern) {
  // The host root is a literal folder, never a pattern of its own.
  std::string root = HostPath("/");
  // HostPath("/") ends in a slash under a configured root, and the pattern brings its own. A bare
  // "/" means no re-rooting.
  if (root.size() > 1 && root.back() == '/') root.pop_back();
  std::string escaped;
  if (root != "/") {
    // A root "/mnt/a[1]" becomes "/mnt/a\[1]", so only the caller's pattern can match several
    // entries.
    for (char c : root) {
      if (c == '*' || c == '?' || c == '[' || c == '\\') escaped += '\\';
      escaped += c;
    }
  }
  escaped += pattern;
  glob_t g{};
  int rc = ::glob(escaped.c_str(), GLOB_NOSORT, nullptr, &g);
  // No match and a failed glob both count as 0.
  int n = rc == 0 ? static_cast<int>(g.gl_pathc) : 0;
  ::globfree(&g);
  return n;
}

}  // namespace common
