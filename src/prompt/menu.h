// The state of a choice (cursor, chosen options, pages) and the frame that shows it. Pure: no
// terminal involved, so the look and the key handling can be tested as values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "prompt/screen.h"

namespace prompt {

class Menu {
 public:
  // `options` are printable texts (see Printable); at least one.
  Menu(std::vector<std::string> options, size_t page_size, bool multi);

  void Up();        // wraps from the first option to the last
  void Down();      // wraps from the last option to the first
  void PageUp();    // the same place on the previous page (wrapping), or its last option
  void PageDown();  // the same place on the next page (wrapping), or its last option
  void Home();
  void End();
  void Toggle();  // multiple choice only

  size_t cursor() const { return cursor_; }
  size_t page() const { return cursor_ / page_size_; }
  size_t pages() const { return (options_.size() + page_size_ - 1) / page_size_; }
  std::vector<size_t> Chosen() const;

  // The live drawing in `width` columns and at most `height` rows: the question, the key hint,
  // the options of the cursor's page (the one under the cursor in full, the others cut to one
  // line; fewer of them around the cursor when the rows do not suffice) and a page line.
  Frame Draw(std::string_view message, size_t width, size_t height) const;
  // The record left once the choice is made: the question and the answer.
  std::string Summary(std::string_view message) const;
  // The key hint line.
  std::string Hint() const;

 private:
  std::vector<std::string> options_;
  std::vector<bool> chosen_;
  size_t page_size_;
  bool multi_;
  size_t cursor_ = 0;
};

}  // namespace prompt
