// Turns the bytes a terminal sends in raw mode into keys: characters, control keys and the
// escape sequences of cursor and paging keys, and the terminal's cursor position reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace prompt {

enum class KeyKind {
  kChar,        // a character, UTF-8 in Key::text
  kByte,        // a byte outside any well-formed UTF-8 character, in Key::text
  kEnter,       // CR or LF
  kBackspace,   // DEL or BS
  kKillLine,    // Ctrl-U
  kInterrupt,   // Ctrl-C
  kEndOfInput,  // Ctrl-D
  kUp,          // cursor up or Ctrl-P (the letters k and j are characters)
  kDown,        // cursor down or Ctrl-N
  kLeft,
  kRight,
  kPageUp,
  kPageDown,
  kHome,
  kEnd,
  kCursorReport,  // ESC [ row ; col R
  kOther,         // anything else: other control keys, unknown sequences, Esc alone
};

// One key. Characters are held inline (no allocation), so that a caller that reads a secret can
// wipe the key once it has taken the character.
struct Key {
  KeyKind kind = KeyKind::kOther;
  char text[4] = {};  // kChar and kByte only
  uint8_t length = 0;
  int row = 0, col = 0;  // kCursorReport only, 1-based
};

class KeyDecoder {
 public:
  static constexpr size_t kCapacity = 256;

  KeyDecoder() = default;
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  // Where the next bytes go, and how many fit; Commit(n) after writing n bytes there.
  char* space() { return buf_ + len_; }
  size_t space_left() const { return kCapacity - len_; }
  void Commit(size_t n) { len_ += n; }
  // Feeds bytes (tests); returns how many were taken.
  size_t Feed(const char* data, size_t n);

  // The next whole key, or nothing when the bytes so far are the start of a longer sequence.
  // With `no_more_soon` (nothing arrived for a while), an incomplete sequence is given up: a lone
  // Esc, or a cut sequence, becomes kOther.
  std::optional<Key> Next(bool no_more_soon);

  // True when bytes are held that do not yet form a key.
  bool Pending() const { return len_ > 0; }
  // Wipes and drops every byte held.
  void Clear();

 private:
  void Drop(size_t n);  // removes n bytes from the front and wipes the freed tail

  char buf_[kCapacity] = {};
  size_t len_ = 0;
};

}  // namespace prompt
