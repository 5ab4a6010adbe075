/*
 * Keeps the state as one index into all options plus a flag per option. The page is worked out
 * from that index, so moving or paging only rewrites cursor_, and flags set on one page survive a
 * move to another. Draw and Summary read this state without changing it; Draw measures its fixed
 * lines first and gives the remaining rows to options around the cursor.
 */
#include "prompt/menu.h"

#include <algorithm>

#include "prompt/text.h"

namespace prompt {

// options_ is declared before chosen_, so it is already filled when its size sets the number of
// flags. The page size is raised to at least 1 because page() and pages() divide by it.
Menu::Menu(std::vector<std::string> options, size_t page_size, bool multi)
    : options_(std::move(options)),
      chosen_(options_.size(), false),
      page_size_(std::max<size_t>(page_size, 1)),
      multi_(multi) {}

void Menu::Up() { cursor_ = cursor_ == 0 ? options_.size() - 1 : cursor_ - 1; }

void Menu::Down() { cursor_ = cursor_ + 1 >= options_.size() ? 0 : cursor_ + 1; }

void Menu::PageUp() {
  size_t p = page() == 0 ? pages() - 1 : page() - 1;
  // Keeps the place within the page, cut to the last option: with 30 options, 12 a page, going
  // back from index 11 gives min(2 * 12 + 11, 29) = 29.
  cursor_ = std::min(p * page_size_ + cursor_ % page_size_, options_.size() - 1);
}

void Menu::PageDown() {
  size_t p = page() + 1 >= pages() ? 0 : page() + 1;
  cursor_ = std::min(p * page_size_ + cursor_ % page_size_, options_.size() - 1);
}

void Menu::Home() { cursor_ = 0; }

void Menu::End() { cursor_ = options_.size() - 1; }

void Menu::Toggle() {
  if (multi_) chosen_[cursor_] = !chosen_[cursor_];
}

std::vector<size_t> Menu::Chosen() const {
  std::vector<size_t> out;
  for (size_t i = 0; i < chosen_.size(); ++i) {
    if (chosen_[i]) out.push_back(i);
  }
  return out;
}

std::string Menu::Hint() const {
  std::string hint =
      multi_ ? "up/down/j/k move, space toggle, enter submit" : "up/down/j/k move, enter choose";
  if (pages() > 1) hint += ", left/right page";
  return hint + ", ctrl-c cancel";
}

Frame Menu::Draw(std::string_view message, size_t width, size_t height) const {
  Frame f;
  for (auto& piece : WrapWords(Printable("? " + std::string(message)), width))
    f.lines.push_back(std::move(piece));
  for (auto& piece : WrapWords(Hint(), width > 2 ? width - 2 : 1)) f.lines.push_back("  " + piece);

  std::string footer;
  if (pages() > 1) {
    footer = "  page " + std::to_string(page() + 1) + "/" + std::to_string(pages());
    if (multi_) footer += ", " + std::to_string(Chosen().size()) + " chosen";
  } else if (multi_) {
    footer = "  " + std::to_string(Chosen().size()) + " chosen";
  }

  const size_t first = page() * page_size_;
  const size_t count = std::min(page_size_, options_.size() - first);
  const std::string indent = multi_ ? "      " : "  ";
  const size_t text_width = width > indent.size() ? width - indent.size() : 1;
  auto prefix = [&](size_t i) {
    std::string p = i == cursor_ ? "> " : "  ";
    if (multi_) p += chosen_[i] ? "[x] " : "[ ] ";
    return p;
  };
  // The current option whole, folded between words, never inside one.
  std::vector<std::string> current = WrapWords(options_[cursor_], text_width);

  // Options other than the cursor's that fit beside the fixed lines.
  const size_t fixed = f.lines.size() + current.size() + (footer.empty() ? 0 : 1);
  const size_t room = height > fixed ? height - fixed : 0;
  // The cursor's option is on this page, so count is at least 1 and the subtraction cannot wrap.
  size_t shown = std::min(count - 1, room);
  const size_t at = cursor_ - first;
  // A window of `shown` + 1 options around the cursor.
  size_t start = at > shown / 2 ? at - shown / 2 : 0;
  // Near the page's end the window slides back to stay full: with count 12, shown 4 and at 10,
  // start drops from 8 to 12 - 5 = 7, giving places 7 to 11.
  start = std::min(start, count - (shown + 1));

  for (size_t k = start; k <= start + shown; ++k) {
    const size_t i = first + k;
    if (i == cursor_) {
      // Taken before the push, so it names the first row of the folded option.
      f.cursor_line = f.lines.size();
      for (size_t j = 0; j < current.size(); ++j)
        f.lines.push_back((j == 0 ? prefix(i) : indent) + current[j]);
    } else {
      f.lines.push_back(prefix(i) + Truncate(options_[i], text_width));
    }
  }
  if (!footer.empty()) f.lines.push_back(Truncate(footer, width));
  return f;
}

std::string Menu::Summary(std::string_view message) const {
  std::string out = Printable("? " + std::string(message));
  if (!multi_) return out + " " + options_[cursor_];
  std::vector<size_t> chosen = Chosen();
  out += " " + std::to_string(chosen.size()) + " chosen";
  for (size_t i : chosen) out += "\n  " + options_[i];
  return out;
}

}  // namespace prompt
