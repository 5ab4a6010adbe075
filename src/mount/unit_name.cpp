/*
 * Converts paths to the escaped names systemd gives mount units, and back. Both directions split
 * the path into elements and apply the same checks to them. Escaping first tidies its input by
 * dropping empty and "." elements, while unescaping refuses a name whose decoded path is not
 * already in normal form. A leading "/" is not recorded, so "mnt/data" and "/mnt/data" both give
 * "mnt-data", which decodes to the absolute path.
 */
#include "mount/unit_name.h"

#include <vector>

namespace mount {
namespace {

constexpr size_t kNameMax = 255;   // longest path element
constexpr size_t kPathMax = 4096;  // a path must be shorter, counting its terminating NUL

// "-" and the backslash must stay out of this set: "-" stands for "/" in a name and the backslash
// starts an escape. "/my-data" therefore becomes "my\x2ddata".
bool IsUnitChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
         c == '_' || c == '.';
}

void AppendEscaped(std::string* out, char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Unsigned, because a negative char would give a negative index into kHex; byte 0xc3 gives the
  // digits "c" and "3".
  const auto b = static_cast<unsigned char>(c);
  *out += "\\x";
  *out += kHex[b >> 4];
  *out += kHex[b & 15];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The views point into the caller's text, which must outlive them. Empty stretches are dropped, so
// "//a//b/" gives "a" and "b".
std::vector<std::string_view> Elements(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > i) out.push_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  return out;
}

// Whether the elements form a path in normal form of acceptable size.
bool NormalElements(const std::vector<std::string_view>& elements, size_t total) {
  // The total leaves out the terminating NUL, so 4095 bytes pass and 4096 do not.
  if (total >= kPathMax) return false;
  for (std::string_view e : elements) {
    if (e.empty() || e == "." || e == ".." || e.size() > kNameMax) return false;
  }
  return true;
}

}  // namespace

base::Result<std::string> UnitNamePathEscape(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return base::Error::Plain(std::string(path) + " is not a normalized path");
  }
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string_view> kept;
  for (std::string_view e : Elements(path)) {
    if (e != ".") kept.push_back(e);
  }
  if (kept.empty()) {
    // The root (and an empty path) is "-"; a relative path of nothing but "." has no name.
    if (absolute || path.empty()) return std::string("-");
    return base::Error::Plain(std::string(path) + " is not a normalized path");
  }
  // Each element is counted with one separator, and the surplus one is taken off in the check:
  // "/mnt/data" gives 1 + 4 + 5 - 1 = 9, its length once tidied.
  size_t total = absolute ? 1 : 0;
  for (std::string_view e : kept) total += e.size() + 1;
  if (!NormalElements(kept, total - 1)) {
    return base::Error::Plain(std::string(path) + " is not a normalized path");
  }
  std::string name;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) name += '-';
    std::string_view e = kept[i];
    for (size_t j = 0; j < e.size(); ++j) {
      // A unit name never starts with ".", as a hidden file would.
      if ((i == 0 && j == 0 && e[j] == '.') || !IsUnitChar(e[j])) {
        AppendEscaped(&name, e[j]);
      } else {
        name += e[j];
      }
    }
  }
  return name;
}

base::Result<std::string> UnitNamePathUnescape(std::string_view name) {
  auto bad = [&] { return base::Error::Plain(std::string(name) + " is not an escaped path"); };
  if (name.empty()) return bad();
  if (name == "-") return std::string("/");
  std::string path = "/";
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '-') {
      path += '/';
    } else if (name[i] == '\\') {
      // An escape needs all four characters, so one cut short at the end of the name is refused
      // before its digits are read.
      if (i + 3 >= name.size() || name[i + 1] != 'x') return bad();
      const int hi = HexValue(name[i + 2]);
      const int lo = HexValue(name[i + 3]);
      if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return bad();
      path += static_cast<char>(hi << 4 | lo);
      i += 3;
    } else if (name[i] == '\0') {
      return bad();
    } else {
      path += name[i];
    }
  }
  // Every element must be there: no leading, trailing or doubled "/".
  std::vector<std::string_view> elements = Elements(path);
  // In normal form each "/" is followed by one element. "data-" decodes to "/data/", with two
  // slashes but one element, and is refused.
  size_t slashes = 0;
  for (char c : path) slashes += c == '/' ? 1 : 0;
  if (slashes != elements.size() || !NormalElements(elements, path.size())) return bad();
  return path;
}

}  // namespace mount
