// Drawing a prompt in place: each drawing replaces the previous one. Lines are kept narrower
// than the terminal, so the terminal never wraps them and the number of rows to go back up is
// known. When the width changes between two drawings, the rows of the old drawing are counted at
// the new width, as terminals that rewrap their lines on a resize show them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "prompt/session.h"

namespace prompt {

// What to draw: lines narrower than the terminal, and where the cursor rests among them.
struct Frame {
  std::vector<std::string> lines;
  size_t cursor_line = 0;
  size_t cursor_col = 0;  // display columns from the left margin
};

class Screen {
 public:
  explicit Screen(Session& s) : s_(s) {}

  // Columns a line may take now (one less than the terminal's width), and rows a frame may take.
  size_t Width() const;
  size_t Height() const;

  // Replaces the previous drawing by `f`. False when the terminal cannot be written.
  bool Draw(const Frame& f);
  // Replaces the drawing by `text` (the final record of the question and its answer, written as
  // is and left to the terminal to wrap) and a line break.
  bool Finish(std::string_view text);
  // Forgets the previous drawing: the next one starts where the cursor is.
  void Forget();

 private:
  // Bytes that move the cursor to the start of the previous drawing and clear from there down.
  std::string Erase() const;
  // Before the first drawing: a new line unless the cursor is at the left margin.
  std::string Start();

  Session& s_;
  bool started_ = false;
  std::vector<size_t> widths_;  // display widths of the lines drawn last
  size_t cursor_line_ = 0;
  size_t cursor_col_ = 0;
};

}  // namespace prompt
