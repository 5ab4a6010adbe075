/*
 * Redraws in place by climbing from where the cursor was left to the drawing's first row, clearing
 * downwards and writing the new lines. Draw records the line widths and cursor place that the next
 * Erase needs, and tells the session how many rows lie below the cursor.
 */
#include "prompt/screen.h"

#include <algorithm>

#include "prompt/text.h"

namespace prompt {

size_t Screen::Width() const { return static_cast<size_t>(std::max(s_.Columns() - 1, 1)); }

size_t Screen::Height() const { return static_cast<size_t>(std::max(s_.Rows() - 1, 1)); }

std::string Screen::Start() {
  if (started_) return "";
  started_ = true;
  // Zero means no position was reported; it is treated like the left margin.
  int col = s_.CursorColumn();
  return col > 1 ? "\n" : "";
}

std::string Screen::Erase() const {
  if (widths_.empty()) return "";
  const size_t cols = static_cast<size_t>(std::max(s_.Columns(), 1));
  // An empty line still takes a row; a width of 100 at 80 columns takes (100 + 79) / 80 = 2.
  auto rows_of = [cols](size_t w) { return w == 0 ? size_t{1} : (w + cols - 1) / cols; };
  size_t up = cursor_col_ / cols;
  for (size_t i = 0; i < cursor_line_ && i < widths_.size(); ++i) up += rows_of(widths_[i]);
  std::string out = "\r";
  if (up > 0) out += "\x1b[" + std::to_string(up) + "A";
  return out + "\x1b[J";
}

bool Screen::Draw(const Frame& f) {
  std::string out = Start() + Erase();
  widths_.clear();
  for (size_t i = 0; i < f.lines.size(); ++i) {
    if (i > 0) out += "\n";
    out += f.lines[i];
    widths_.push_back(DisplayWidth(f.lines[i]));
  }
  const size_t last = f.lines.empty() ? 0 : f.lines.size() - 1;
  const size_t line = std::min(f.cursor_line, last);
  // Zero moves are left out because terminals read a count of 0 as 1.
  if (last > line) out += "\x1b[" + std::to_string(last - line) + "A";
  out += "\r";
  if (f.cursor_col > 0) out += "\x1b[" + std::to_string(f.cursor_col) + "C";
  cursor_line_ = line;
  cursor_col_ = f.cursor_col;
  s_.SetRowsBelow(static_cast<int>(last - line));
  return s_.Write(out);
}

void Screen::Forget() {
  started_ = false;
  widths_.clear();
  cursor_line_ = cursor_col_ = 0;
}

bool Screen::Finish(std::string_view text) {
  std::string out = Start() + Erase();
  widths_.clear();
  cursor_line_ = cursor_col_ = 0;
  s_.SetRowsBelow(-1);
  out.append(text);
  out += "\n";
  return s_.Write(out);
}

}  // namespace prompt
