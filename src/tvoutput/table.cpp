#include "tvoutput/table.h"

#include <algorithm>

namespace tvoutput {

HeaderTag ParseHeaderTag(std::string_view tag) {
  HeaderTag h;
  size_t comma = tag.find(',');
  h.name = tag.substr(0, comma);
  while (comma != std::string_view::npos) {
    tag.remove_prefix(comma + 1);
    comma = tag.find(',');
    if (tag.substr(0, comma) == "text") h.text = true;
  }
  return h;
}

std::string CompactNumber(int64_t v) {
  uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string sign = v < 0 ? "-" : "";
  std::string digits = std::to_string(mag);
  if (mag < 1000) return sign + digits;
  static const char kUnits[] = {'K', 'M', 'B', 'T'};
  size_t groups = (digits.size() - 1) / 3;  // full groups after the leading one
  size_t unit = std::min<size_t>(groups, 4);
  size_t lead = digits.size() - unit * 3;
  return sign + digits.substr(0, lead) + "." + digits[lead] + kUnits[unit - 1];
}

size_t DisplayWidth(std::string_view s) {
  return std::count_if(s.begin(), s.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

std::vector<std::string> WrapCell(const std::string& text, size_t limit) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    std::string part = text.substr(start, nl == std::string::npos ? nl : nl - start);
    if (limit == 0 || DisplayWidth(part) <= limit) {
      lines.push_back(part);
    } else {
      std::string line;
      size_t pos = 0;
      while (pos <= part.size()) {
        size_t sp = part.find(' ', pos);
        if (sp == std::string::npos) sp = part.size();
        std::string word = part.substr(pos, sp - pos);
        pos = sp + 1;
        if (word.empty()) continue;
        if (line.empty()) {
          line = word;
        } else if (DisplayWidth(line) + 1 + DisplayWidth(word) <= limit) {
          line += " " + word;
        } else {
          lines.push_back(line);
          line = word;
        }
      }
      lines.push_back(line);
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

namespace {

std::string HeaderText(const std::string& tag_name) {
  std::string h = tag_name;
  for (char& c : h) {
    if (c == '_')
      c = ' ';
    else if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return h;
}

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

void RenderTable(const std::vector<std::string>& headers,
                 const std::vector<std::vector<TableCell>>& rows, size_t limit, bool row_lines,
                 std::ostream& os) {
  if (rows.empty() || headers.empty()) return;
  const size_t cols = headers.size();

  std::vector<std::string> head(cols);
  for (size_t c = 0; c < cols; ++c) head[c] = HeaderText(headers[c]);
  if (rows.size() > 3) head[0] += " (" + std::to_string(rows.size()) + ")";

  std::vector<size_t> width(cols);
  for (size_t c = 0; c < cols; ++c) width[c] = DisplayWidth(head[c]);
  // wrapped[row][col] = lines of that cell
  std::vector<std::vector<std::vector<std::string>>> wrapped(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    wrapped[r].resize(cols);
    for (size_t c = 0; c < cols && c < rows[r].size(); ++c) {
      wrapped[r][c] = WrapCell(rows[r][c].text, limit);
      for (const auto& line : wrapped[r][c]) width[c] = std::max(width[c], DisplayWidth(line));
    }
  }

  std::string rule = "│";
  for (size_t c = 0; c < cols; ++c) rule += Repeat("─", width[c] + 2) + "│";
  rule += "\n";

  auto line_of = [&](const std::vector<std::string>& texts, const std::vector<bool>& right) {
    std::string out = "│";
    for (size_t c = 0; c < cols; ++c) {
      const std::string& t = texts[c];
      std::string pad(width[c] - DisplayWidth(t), ' ');
      out += " " + (right[c] ? pad + t : t + pad) + " │";
    }
    return out + "\n";
  };

  std::string out = rule + line_of(head, std::vector<bool>(cols, false)) + rule;
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<bool> right(cols, false);
    size_t height = 1;
    for (size_t c = 0; c < cols; ++c) {
      if (c < rows[r].size()) right[c] = rows[r][c].right_aligned;
      height = std::max(height, wrapped[r][c].size());
    }
    for (size_t l = 0; l < height; ++l) {
      std::vector<std::string> texts(cols);
      for (size_t c = 0; c < cols; ++c)
        if (l < wrapped[r][c].size()) texts[c] = wrapped[r][c][l];
      out += line_of(texts, right);
    }
    if (row_lines || r + 1 == rows.size()) out += rule;
  }
  os << out;
}

}  // namespace tvoutput
