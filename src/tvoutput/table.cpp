/*
 * Lays out cells as a boxed text table. The PrintTable templates turn records into headers and a
 * flat, row-by-row list of cells, using ParseHeaderTag and CompactNumber on the way, and pass both
 * to RenderTable. That function works in two passes, because a column is as wide as its widest
 * line: the first measures the cells and wraps long ones with WrapCell, the second writes the
 * lines. Widths are counted by DisplayWidth throughout, so padding agrees with measuring.
 */
#include "tvoutput/table.h"

#include <algorithm>

namespace tvoutput {

// The returned name is a view into `tag`, whose characters must outlive it. "size,text" gives the
// name "size" with text set; unknown options are ignored.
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
  std::string digits = std::to_string(v);
  // This return also guarantees at least four digits below, so `unit` is at least 1 and
  // kUnits[unit - 1] is in range.
  if (v < 1000) return digits;  // negative numbers included
  static const char kUnits[] = {'K', 'M', 'B', 'T'};
  size_t groups = (digits.size() - 1) / 3;  // full groups after the leading one
  // Units stop at T, so larger values get a longer lead: 123456 has one full group and gives
  // "123.4K", while 10^15 gives "1000.0T".
  size_t unit = std::min<size_t>(groups, 4);
  size_t lead = digits.size() - unit * 3;
  return digits.substr(0, lead) + "." + digits[lead] + kUnits[unit - 1];
}

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), which is one per
// character in valid text.
size_t DisplayWidth(std::string_view s) {
  return std::count_if(s.begin(), s.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// Returns at least one line, even for empty text. A word longer than the limit is not split, so a
// line can exceed the limit. With limit 5, "aa bb cc" becomes "aa bb" and "cc".
std::vector<std::string> WrapCell(const std::string& text, size_t limit) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    std::string part = text.substr(start, nl == std::string::npos ? nl : nl - start);
    if (limit == 0 || DisplayWidth(part) <= limit) {
      // A part that fits keeps its spaces as they are; in a part that is wrapped, runs of spaces
      // shrink to one.
      lines.push_back(part);
    } else {
      std::string line;
      size_t pos = 0;
      while (pos <= part.size()) {
        size_t sp = part.find(' ', pos);
        if (sp == std::string::npos) sp = part.size();
        std::string word = part.substr(pos, sp - pos);
        // After the last word this is part.size() + 1, which ends the loop.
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
    // The test comes after the push, so a text ending in a line break yields a final empty line.
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

namespace {

// Changes only ASCII letters and "_", leaving the bytes of other UTF-8 characters intact:
// "task_id" becomes "TASK ID".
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

}  // namespace

void RenderTable(const std::vector<std::string>& headers, const std::vector<TableCell>& cells,
                 size_t limit, bool row_lines, std::ostream& os) {
  const size_t cols = headers.size();
  // Also guards the division below against zero columns. The cells must fill whole rows, since i /
  // cols indexes `height`.
  if (cols == 0 || cells.size() < cols) return;
  const size_t rows = cells.size() / cols;

  std::vector<std::string> head(cols);
  for (size_t c = 0; c < cols; ++c) head[c] = HeaderText(headers[c]);
  // The count must be added before widths are measured, or the first column could be too narrow
  // for it.
  if (rows > 3) head[0] += " (" + std::to_string(rows) + ")";

  std::vector<size_t> width(cols);
  for (size_t c = 0; c < cols; ++c) width[c] = DisplayWidth(head[c]);
  // Nearly every cell stands on one line: its width is counted once and kept here. A cell that
  // wraps (longer than the limit, or holding a line break) keeps its lines in `wrapped`, and
  // wraps[cell] says where (1 + its index; 0 for a one-line cell).
  std::vector<size_t> cell_width(cells.size());
  std::vector<uint32_t> wraps(cells.size());
  std::vector<std::vector<std::string>> wrapped;
  std::vector<size_t> height(rows, 1);  // lines of each row: its tallest cell's
  for (size_t i = 0; i < cells.size(); ++i) {
    const std::string& text = cells[i].text;
    const size_t c = i % cols;
    size_t w = DisplayWidth(text);
    if (text.find('\n') == std::string::npos && (limit == 0 || w <= limit)) {
      cell_width[i] = w;
      width[c] = std::max(width[c], w);
      continue;
    }
    // Pushing before taking the size makes the stored index start at 1, leaving 0 to mean a
    // one-line cell.
    wrapped.push_back(WrapCell(text, limit));
    wraps[i] = static_cast<uint32_t>(wrapped.size());
    for (const std::string& line : wrapped.back())
      width[c] = std::max(width[c], DisplayWidth(line));
    height[i / cols] = std::max(height[i / cols], wrapped.back().size());
  }

  std::string rule = "│";
  for (size_t c = 0; c < cols; ++c) {
    // The 2 covers the space on either side of the cell text.
    for (size_t i = 0; i < width[c] + 2; ++i) rule += "─";
    rule += "│";
  }
  rule += "\n";

  // One line at a time into one buffer (a line of text takes no more bytes than a rule: "─" is
  // three), written out when the line is complete.
  std::string line;
  line.reserve(rule.size());
  auto append_cell = [&](std::string_view text, size_t text_width, size_t c, bool right) {
    // `text_width` counts characters, not bytes, and must not exceed width[c], or this unsigned
    // subtraction wraps around. The measuring pass took the maximum over headers and cell lines,
    // so it holds here.
    size_t pad = width[c] - text_width;
    line += ' ';
    if (right) line.append(pad, ' ');
    line += text;
    if (!right) line.append(pad, ' ');
    line += " │";
  };
  auto end_line = [&] {
    line += '\n';
    os.write(line.data(), static_cast<std::streamsize>(line.size()));
    line.clear();
  };

  os << rule;
  line += "│";
  for (size_t c = 0; c < cols; ++c) append_cell(head[c], DisplayWidth(head[c]), c, false);
  end_line();
  os << rule;
  for (size_t r = 0; r < rows; ++r) {
    for (size_t l = 0; l < height[r]; ++l) {
      line += "│";
      for (size_t c = 0; c < cols; ++c) {
        const size_t i = r * cols + c;
        if (wraps[i] == 0) {
          // In a row made taller by a neighbour, a one-line cell shows its text on the first line
          // and blanks below.
          append_cell(l == 0 ? std::string_view(cells[i].text) : std::string_view(),
                      l == 0 ? cell_width[i] : 0, c, cells[i].right_aligned);
        } else {
          const std::vector<std::string>& lines = wrapped[wraps[i] - 1];
          std::string_view text =
              l < lines.size() ? std::string_view(lines[l]) : std::string_view();
          append_cell(text, DisplayWidth(text), c, cells[i].right_aligned);
        }
      }
      end_line();
    }
    // The last row gets a rule in both modes, as it closes the box.
    if (row_lines || r + 1 == rows) os << rule;
  }
}

}  // namespace tvoutput
