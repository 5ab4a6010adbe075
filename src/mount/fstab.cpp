#include "mount/fstab.h"

#include <limits>

#include "common/trim.h"

namespace mount {
namespace {

// The separators of the table, as the mount tools read it: ASCII white space only, so a byte of
// a multi-byte character never splits a field.
constexpr std::string_view kSpace = " \t\n\v\f\r";

std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  size_t pos = 0;
  while ((pos = line.find_first_not_of(kSpace, pos)) != std::string_view::npos) {
    size_t end = line.find_first_of(kSpace, pos);
    if (end == std::string_view::npos) end = line.size();
    fields.emplace_back(line.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

// Writes each NUL byte of `field` as the escape "\000".
void KeepNulAsEscape(std::string* field) {
  if (field->find('\0') == std::string::npos) return;
  std::string out;
  for (char c : *field) {
    if (c == '\0')
      out += "\\000";
    else
      out += c;
  }
  *field = std::move(out);
}

// A decimal integer with an optional sign that fits 64 bits.
bool ParseInt(const std::string& s, int64_t* out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  // Accumulate as a negative number, whose range is one larger.
  int64_t value = 0;
  const int64_t min = std::numeric_limits<int64_t>::min();
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    const int digit = s[i] - '0';
    if (value < (min + digit) / 10) return false;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == min) return false;
    value = -value;
  }
  *out = value;
  return true;
}

// Why `line` is not an entry, or "" when it is one (or is skipped; `entry` then stays empty).
std::string ParseLine(std::string_view raw, FstabEntry* entry, bool* skipped) {
  const std::string line = common::TrimSpace(std::string(raw));
  *skipped = line.empty() || line[0] == '#';
  if (*skipped) return "";
  std::vector<std::string> f = Fields(line);
  for (std::string& field : f) KeepNulAsEscape(&field);
  if (f.size() < 4) {
    return "too few fields (" + std::to_string(f.size()) + "), at least 4 are expected";
  }
  entry->Device = f[0];
  entry->File = f[1];
  entry->VfsType = f[2];
  entry->MntOps = f[3];
  if (f.size() > 4 && !ParseInt(f[4], &entry->Freq)) return f[4] + " is not a number";
  // The wording of this message is the table reader's own, "it" included.
  if (f.size() > 5 && !ParseInt(f[5], &entry->PassNo)) return f[5] + " it not a number";
  return "";
}

}  // namespace

base::Result<std::vector<FstabEntry>> ParseFstab(std::string_view text) {
  std::vector<FstabEntry> entries;
  size_t pos = 0;
  for (int line_no = 1; pos < text.size(); ++line_no) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    FstabEntry entry;
    bool skipped = false;
    std::string reason = ParseLine(text.substr(pos, nl - pos), &entry, &skipped);
    if (!reason.empty()) {
      return base::Error::Plain("Syntax error at line " + std::to_string(line_no) + ": " + reason);
    }
    if (!skipped) entries.push_back(std::move(entry));
    pos = nl + 1;
  }
  return entries;
}

base::Result<std::vector<FstabEntry>> ReadFstab(const os::RootedFs& fs, const std::string& path) {
  auto text = fs.ReadFile(path, nullptr, kMaxFstabBytes);
  if (!text.ok()) return *text.error;
  return ParseFstab(text.value);
}

std::string UnescapeFstabField(std::string_view field) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace mount
