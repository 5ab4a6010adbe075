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

// The lines of one cell: the text itself when it fits on one line (nearly every cell), with its
// width counted once, else its wrapped lines.
struct CellLines {
  std::string_view whole;
  size_t whole_width = 0;
  std::vector<std::string> wrapped;
  bool is_wrapped = false;

  size_t count() const { return is_wrapped ? wrapped.size() : 1; }
  std::string_view line(size_t i) const {
    if (is_wrapped) return i < wrapped.size() ? std::string_view(wrapped[i]) : std::string_view();
    return i == 0 ? whole : std::string_view();
  }
  size_t width(size_t i) const {
    return is_wrapped ? DisplayWidth(line(i)) : i == 0 ? whole_width : 0;
  }
};

CellLines LinesOf(const std::string& text, size_t limit) {
  CellLines lines;
  if (text.find('\n') == std::string::npos) {
    lines.whole_width = DisplayWidth(text);
    if (limit == 0 || lines.whole_width <= limit) {
      lines.whole = text;
      return lines;
    }
  }
  lines.wrapped = WrapCell(text, limit);
  lines.is_wrapped = true;
  return lines;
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
  // cells[row * cols + col] = lines of that cell (a row with fewer cells leaves empty ones)
  std::vector<CellLines> cells(rows.size() * cols);
  // height[row] = lines of that row, its tallest cell's
  std::vector<size_t> height(rows.size(), 1);
  size_t line_count = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < cols && c < rows[r].size(); ++c) {
      CellLines& cell = cells[r * cols + c];
      cell = LinesOf(rows[r][c].text, limit);
      for (size_t l = 0; l < cell.count(); ++l) width[c] = std::max(width[c], cell.width(l));
      height[r] = std::max(height[r], cell.count());
    }
    line_count += height[r];
  }

  std::string rule = "│";
  for (size_t c = 0; c < cols; ++c) {
    for (size_t i = 0; i < width[c] + 2; ++i) rule += "─";
    rule += "│";
  }
  rule += "\n";

  std::string out;
  // A first estimate: a line of plain text takes no more bytes than a rule ("─" is three).
  out.reserve(rule.size() * (line_count + (row_lines ? rows.size() : 1) + 2));
  auto append_cell = [&](std::string_view text, size_t text_width, size_t c, bool right) {
    size_t pad = width[c] - text_width;
    out += ' ';
    if (right) out.append(pad, ' ');
    out += text;
    if (!right) out.append(pad, ' ');
    out += " │";
  };

  out += rule;
  out += "│";
  for (size_t c = 0; c < cols; ++c) append_cell(head[c], DisplayWidth(head[c]), c, false);
  out += "\n";
  out += rule;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t l = 0; l < height[r]; ++l) {
      out += "│";
      for (size_t c = 0; c < cols; ++c) {
        bool right = c < rows[r].size() && rows[r][c].right_aligned;
        const CellLines& cell = cells[r * cols + c];
        append_cell(cell.line(l), cell.width(l), c, right);
      }
      out += "\n";
    }
    if (row_lines || r + 1 == rows.size()) out += rule;
  }
  os << out;
}

}  // namespace tvoutput
