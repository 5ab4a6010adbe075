// Texts as a terminal shows them: display columns of UTF-8 text, and the cutting of texts into
// lines that never reach the right margin (so the terminal never wraps them on its own and a
// redraw knows exactly how many rows the last drawing took).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace prompt {

// `s` with every byte that is not part of well-formed UTF-8, every control character (C0, DEL,
// C1) and every escape sequence start replaced by "?": text from elsewhere (a daemon's reply)
// cannot move the cursor or change the terminal's state.
std::string Printable(std::string_view s);

// Columns that printable UTF-8 text takes: 2 for East Asian wide characters, 0 for combining
// marks, 1 for the rest.
size_t DisplayWidth(std::string_view printable);

// The longest leading part of `printable` that fits in `columns`, ending with "..." when it was
// cut (and `columns` leaves room for it).
std::string Truncate(std::string_view printable, size_t columns);

// `printable` cut into pieces of at most `columns` columns each (at least one piece, possibly
// empty); a character wider than `columns` gets a piece of its own.
std::vector<std::string> Wrap(std::string_view printable, size_t columns);
// The same for reading: pieces break at blanks, which the break drops, so that no word is cut; only
// a word wider than `columns` is cut, as Wrap cuts it. Runs of blanks inside a piece are kept.
std::vector<std::string> WrapWords(std::string_view printable, size_t columns);

// The byte length of the last UTF-8 character of `s` (1 for a stray byte, 0 for empty text).
size_t LastCharLength(std::string_view s);

}  // namespace prompt
