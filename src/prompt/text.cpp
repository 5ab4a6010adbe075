/*
 * Decodes UTF-8 by hand, gives each character a width of 0, 1 or 2 columns, and cuts text to a
 * number of columns. Printable comes first for text from elsewhere: the measuring and cutting
 * functions count a control character as one column, which holds only once it has become "?". They
 * walk the text through EachChar, while WrapWords splits at blanks and falls back on Wrap for a
 * word wider than a line. Nothing is kept between calls.
 */
#include "prompt/text.h"

#include <cstdint>

namespace prompt {
namespace {

// Decodes the UTF-8 character at s[i]; returns its length (0 when malformed) and sets *cp.
size_t DecodeAt(std::string_view s, size_t i, uint32_t* cp) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  size_t len;
  uint32_t v, min;
  // c0 and c1 could only begin overlong forms, and 80 to bf are continuation bytes, so neither is
  // accepted as a lead byte.
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2, v = c & 0x1f, min = 0x80;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3, v = c & 0x0f, min = 0x800;
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Tested before the loop, so that b never reads past the end when a character is cut off.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3f);
  }
  // Refuses overlong forms (e0 80 80 gives 0, below 0x800), values past the Unicode range (f4 90
  // 80 80 gives 0x110000) and surrogates.
  if (v < min || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;
  *cp = v;
  return len;
}

bool IsControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp < 0xa0); }

bool IsCombining(uint32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036f) || (cp >= 0x1ab0 && cp <= 0x1aff) ||
         (cp >= 0x1dc0 && cp <= 0x1dff) || (cp >= 0x20d0 && cp <= 0x20ff) ||
         (cp >= 0xfe20 && cp <= 0xfe2f) || cp == 0x200b || cp == 0x200c || cp == 0x200d ||
         (cp >= 0xfe00 && cp <= 0xfe0f);
}

bool IsWide(uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115f) || (cp >= 0x2e80 && cp <= 0x303e) ||
         (cp >= 0x3041 && cp <= 0x33ff) || (cp >= 0x3400 && cp <= 0x4dbf) ||
         (cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0xa000 && cp <= 0xa4cf) ||
         (cp >= 0xac00 && cp <= 0xd7a3) || (cp >= 0xf900 && cp <= 0xfaff) ||
         (cp >= 0xfe30 && cp <= 0xfe4f) || (cp >= 0xff00 && cp <= 0xff60) ||
         (cp >= 0xffe0 && cp <= 0xffe6) || (cp >= 0x1f300 && cp <= 0x1f64f) ||
         (cp >= 0x1f900 && cp <= 0x1f9ff) || (cp >= 0x20000 && cp <= 0x3fffd);
}

size_t CharWidth(uint32_t cp) {
  if (IsCombining(cp)) return 0;
  return IsWide(cp) ? 2 : 1;
}

// Walks printable text character by character: f(bytes, width).
template <class F>
void EachChar(std::string_view s, F f) {
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp = 0;
    size_t len = DecodeAt(s, i, &cp);
    // A malformed byte counts as one column and is stepped over alone, so decoding resumes at the
    // next byte.
    if (len == 0) {
      f(s.substr(i, 1), 1);
      ++i;
      continue;
    }
    f(s.substr(i, len), CharWidth(cp));
    i += len;
  }
}

}  // namespace

std::string Printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp = 0;
    size_t len = DecodeAt(s, i, &cp);
    // A C1 control in its two-byte form, such as c2 9b, becomes a single "?".
    if (len == 0 || IsControl(cp)) {
      out += '?';
      i += len == 0 ? 1 : len;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

size_t DisplayWidth(std::string_view printable) {
  size_t w = 0;
  EachChar(printable, [&](std::string_view, size_t cw) { w += cw; });
  return w;
}

std::string Truncate(std::string_view printable, size_t columns) {
  if (DisplayWidth(printable) <= columns) return std::string(printable);
  // Below 4 columns the dots would leave no room for text, so they are dropped; this also keeps
  // the subtraction for `room` from wrapping around.
  const std::string_view ellipsis = columns >= 4 ? "..." : "";
  const size_t room = columns - ellipsis.size();
  std::string out;
  size_t w = 0;
  bool full = false;
  EachChar(printable, [&](std::string_view ch, size_t cw) {
    // Once a character is refused, all later ones are too: with room 5 and w 4 a wide character
    // does not fit, and a narrow one after it must not slip in.
    if (full || w + cw > room) {
      full = true;
      return;
    }
    out.append(ch);
    w += cw;
  });
  return out.append(ellipsis);
}

std::vector<std::string> Wrap(std::string_view printable, size_t columns) {
  std::vector<std::string> pieces(1);
  size_t w = 0;
  EachChar(printable, [&](std::string_view ch, size_t cw) {
    // Without the w > 0 test, a character wider than `columns` at the start would leave an empty
    // piece before it.
    if (w > 0 && w + cw > columns) {
      pieces.emplace_back();
      w = 0;
    }
    pieces.back().append(ch);
    w += cw;
  });
  return pieces;
}

std::vector<std::string> WrapWords(std::string_view printable, size_t columns) {
  std::vector<std::string> pieces(1);
  size_t w = 0;
  size_t i = 0;
  while (i < printable.size()) {
    // A run of blanks, then a word.
    size_t word_at = printable.find_first_not_of(' ', i);
    if (word_at == std::string_view::npos) word_at = printable.size();
    const std::string_view blanks = printable.substr(i, word_at - i);
    size_t word_end = printable.find(' ', word_at);
    if (word_end == std::string_view::npos) word_end = printable.size();
    const std::string_view word = printable.substr(word_at, word_end - word_at);
    i = word_end;
    const size_t ww = DisplayWidth(word);
    // Blanks are one byte and one column each, so their size is their width. At 10 columns "hello
    // world" needs 5 + 2 + 5 = 12 and breaks.
    if (w > 0 && w + blanks.size() + ww > columns) {
      pieces.emplace_back();  // the blanks at the break go
      w = 0;
    } else if (w > 0 || pieces.size() == 1) {
      // Blanks that open the text are kept as indentation.
      pieces.back().append(blanks);
      w += blanks.size();
    }
    if (ww <= columns || w > 0) {
      pieces.back().append(word);
      w += ww;
      continue;
    }
    // Wider than a line: cut, as Wrap does.
    std::vector<std::string> cut = Wrap(word, columns);
    for (size_t k = 0; k < cut.size(); ++k) {
      if (k > 0) pieces.emplace_back();
      pieces.back().append(cut[k]);
    }
    // Later words may follow the last cut: at 4 columns "abcdefghij k" gives "abcd", "efgh" and
    // "ij k".
    w = DisplayWidth(pieces.back());
  }
  return pieces;
}

size_t LastCharLength(std::string_view s) {
  if (s.empty()) return 0;
  size_t start = s.size() - 1;
  // Step back over at most three continuation bytes to the lead byte.
  while (start > 0 && s.size() - start < 4 && (static_cast<uint8_t>(s[start]) & 0xc0) == 0x80)
    --start;
  uint32_t cp = 0;
  size_t len = DecodeAt(s, start, &cp);
  // The character must reach exactly to the end: for "a" and a stray 80 the step back lands on
  // "a", whose length 1 is not 2, so only the stray byte counts.
  return len == s.size() - start ? len : 1;
}

}  // namespace prompt
