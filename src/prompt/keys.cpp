#include "prompt/keys.h"

#include <string.h>

#include <cstring>

namespace prompt {
namespace {

constexpr char kEsc = 0x1b;

Key Simple(KeyKind kind) {
  Key k;
  k.kind = kind;
  return k;
}

Key Byte(char c) {
  Key k = Simple(KeyKind::kByte);
  k.text[0] = c;
  k.length = 1;
  return k;
}

// Length of the UTF-8 sequence that begins with lead byte c; 0 for a byte that cannot lead.
size_t Utf8Length(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) return 2;
  if (c >= 0xe0 && c <= 0xef) return 3;
  if (c >= 0xf0 && c <= 0xf4) return 4;
  return 0;
}

// The key of a complete CSI sequence with its parameter bytes and final byte.
Key CsiKey(const char* params, size_t n, char final_byte) {
  // Up to two numeric parameters separated by ';'.
  int p[2] = {0, 0};
  int idx = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = params[i];
    if (c >= '0' && c <= '9' && idx < 2) {
      if (p[idx] < 100000) p[idx] = p[idx] * 10 + (c - '0');
    } else if (c == ';') {
      ++idx;
    } else {
      return Simple(KeyKind::kOther);
    }
  }
  switch (final_byte) {
    case 'A':
      return Simple(KeyKind::kUp);
    case 'B':
      return Simple(KeyKind::kDown);
    case 'C':
      return Simple(KeyKind::kRight);
    case 'D':
      return Simple(KeyKind::kLeft);
    case 'H':
      return Simple(KeyKind::kHome);
    case 'F':
      return Simple(KeyKind::kEnd);
    case 'R': {
      if (idx != 1) return Simple(KeyKind::kOther);
      Key k = Simple(KeyKind::kCursorReport);
      k.row = p[0];
      k.col = p[1];
      return k;
    }
    case '~':
      switch (p[0]) {
        case 1:
        case 7:
          return Simple(KeyKind::kHome);
        case 4:
        case 8:
          return Simple(KeyKind::kEnd);
        case 5:
          return Simple(KeyKind::kPageUp);
        case 6:
          return Simple(KeyKind::kPageDown);
        default:
          return Simple(KeyKind::kOther);
      }
    default:
      return Simple(KeyKind::kOther);
  }
}

}  // namespace

KeyDecoder::~KeyDecoder() { explicit_bzero(buf_, sizeof buf_); }

void KeyDecoder::Clear() {
  explicit_bzero(buf_, sizeof buf_);
  len_ = 0;
}

size_t KeyDecoder::Feed(const char* data, size_t n) {
  size_t take = n < space_left() ? n : space_left();
  std::memcpy(space(), data, take);
  Commit(take);
  return take;
}

void KeyDecoder::Drop(size_t n) {
  std::memmove(buf_, buf_ + n, len_ - n);
  explicit_bzero(buf_ + len_ - n, n);
  len_ -= n;
}

std::optional<Key> KeyDecoder::Next(bool no_more_soon) {
  if (len_ == 0) return std::nullopt;
  const auto c = static_cast<unsigned char>(buf_[0]);

  if (c == kEsc) {
    if (len_ == 1) {
      if (!no_more_soon) return std::nullopt;
      Drop(1);
      return Simple(KeyKind::kOther);
    }
    if (buf_[1] == 'O') {  // SS3: the cursor keys of application mode
      if (len_ < 3) {
        if (!no_more_soon) return std::nullopt;
        Drop(len_);
        return Simple(KeyKind::kOther);
      }
      char f = buf_[2];
      Drop(3);
      return CsiKey("", 0, f);
    }
    if (buf_[1] == '[') {
      size_t i = 2;
      while (i < len_ && static_cast<unsigned char>(buf_[i]) >= 0x20 &&
             static_cast<unsigned char>(buf_[i]) <= 0x3f)
        ++i;
      if (i == len_) {
        // Incomplete; a sequence that fills the buffer is given up as well.
        if (!no_more_soon && len_ < kCapacity) return std::nullopt;
        Drop(len_);
        return Simple(KeyKind::kOther);
      }
      auto f = static_cast<unsigned char>(buf_[i]);
      if (f < 0x40 || f > 0x7e) {  // not a final byte: drop what was read as one unknown key
        Drop(i);
        return Simple(KeyKind::kOther);
      }
      Key k = CsiKey(buf_ + 2, i - 2, static_cast<char>(f));
      Drop(i + 1);
      return k;
    }
    // Alt with a key, or Esc followed by a key typed quickly: one unknown key.
    Drop(2);
    return Simple(KeyKind::kOther);
  }

  switch (c) {
    case '\r':
    case '\n':
      Drop(1);
      return Simple(KeyKind::kEnter);
    case 0x7f:
    case 0x08:
      Drop(1);
      return Simple(KeyKind::kBackspace);
    case 0x03:
      Drop(1);
      return Simple(KeyKind::kInterrupt);
    case 0x04:
      Drop(1);
      return Simple(KeyKind::kEndOfInput);
    case 0x15:
      Drop(1);
      return Simple(KeyKind::kKillLine);
    case 0x10:  // Ctrl-P
      Drop(1);
      return Simple(KeyKind::kUp);
    case 0x0e:  // Ctrl-N
      Drop(1);
      return Simple(KeyKind::kDown);
    default:
      break;
  }
  if (c < 0x20) {
    Drop(1);
    return Simple(KeyKind::kOther);
  }
  // A byte that cannot start a character, or a start without its whole tail, stands alone: the
  // bytes after it are read afresh.
  size_t len = Utf8Length(c);
  if (len == 0) {
    Key k = Byte(buf_[0]);
    Drop(1);
    return k;
  }
  if (len_ < len) {
    bool cut = false;
    for (size_t i = 1; i < len_; ++i)
      cut = cut || (static_cast<unsigned char>(buf_[i]) & 0xc0) != 0x80;
    if (!cut && !no_more_soon) return std::nullopt;
    Key k = Byte(buf_[0]);
    Drop(1);
    return k;
  }
  for (size_t i = 1; i < len; ++i) {
    if ((static_cast<unsigned char>(buf_[i]) & 0xc0) != 0x80) {
      Key k = Byte(buf_[0]);
      Drop(1);
      return k;
    }
  }
  Key k = Simple(KeyKind::kChar);
  std::memcpy(k.text, buf_, len);
  k.length = static_cast<uint8_t>(len);
  Drop(len);
  return k;
}

}  // namespace prompt
