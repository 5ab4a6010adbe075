/*
 * Converts text to 64-bit magnitudes and then narrows them to the requested width. ParseInt strips
 * the sign itself, while ParseUint passes its text on unchanged; both rely on ParseMagnitude for
 * prefixes, digits and overflow, and do their own range check afterwards. Failures carry the input
 * as the caller gave it, sign included.
 */
#include "cli/numparse.h"

namespace cli {
namespace {

NumError MakeError(NumErrorKind kind, std::string_view s) {
  std::string text = "parsing \"";
  text.append(s);
  text += kind == NumErrorKind::kSyntax ? "\": invalid syntax" : "\": value out of range";
  return NumError{kind, std::move(text)};
}

// 99 is above any base used here, so one comparison with the base rejects foreign characters too.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Underscores may only separate digits (or follow a base prefix).
bool UnderscoresOk(std::string_view s) {
  char saw = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' other
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) i = 1;
  bool hex = false;
  if (s.size() - i >= 2 && s[i] == '0') {
    // Setting bit 0x20 lowers an ASCII letter, so "0X" counts like "0x".
    char p = static_cast<char>(s[i + 1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      hex = p == 'x';
      i += 2;
      // A prefix counts as a digit, which allows "0x_1f".
      saw = '0';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    bool digit = (c >= '0' && c <= '9') || (hex && DigitValue(c) < 16);
    if (digit) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Parses the magnitude of s (no sign) into *out; false with *kind set on failure.
bool ParseMagnitude(std::string_view s, int base, uint64_t limit, uint64_t* out,
                    NumErrorKind* kind) {
  *kind = NumErrorKind::kSyntax;
  if (s.empty()) return false;
  bool base0 = base == 0;
  std::string_view body = s;
  if (base0) {
    base = 10;
    if (body[0] == '0') {
      if (body.size() >= 3 && (body[1] | 0x20) == 'x') {
        base = 16;
        body.remove_prefix(2);
      } else if (body.size() >= 3 && (body[1] | 0x20) == 'o') {
        base = 8;
        body.remove_prefix(2);
      } else if (body.size() >= 3 && (body[1] | 0x20) == 'b') {
        base = 2;
        body.remove_prefix(2);
      } else {
        // A bare leading zero means octal, so "017" is 15 and "08" is a syntax error. "0x" without
        // digits also lands here and fails on the x.
        base = 8;
        body.remove_prefix(1);
        if (body.empty()) {
          *out = 0;
          return true;
        }
      }
    }
  }
  bool underscores = false;
  uint64_t n = 0;
  bool overflow = false;
  for (char c : body) {
    if (c == '_' && base0) {
      underscores = true;
      continue;
    }
    int d = DigitValue(c);
    if (d >= base) return false;
    // Scanning goes on after an overflow so that a bad character further along is still reported
    // as a syntax error, not a range error.
    if (overflow) continue;
    // Tests before multiplying, as the product itself could wrap. In base 10 with the 64-bit
    // maximum, 1844674407370955161 may still take a 5 but not a 6.
    if (n > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      overflow = true;
      continue;
    }
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (body.empty()) return false;
  // Placement is checked on the text with its prefix, and before the range, so "1__0" is a syntax
  // error.
  if (underscores && !UnderscoresOk(s)) return false;
  if (overflow) {
    *kind = NumErrorKind::kRange;
    return false;
  }
  *out = n;
  return true;
}

}  // namespace

std::variant<int64_t, NumError> ParseInt(std::string_view s, int base, int bits) {
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  // For 32 bits this is 2147483647; a negative number may reach one further, 2147483648. bits must
  // be at least 1, or the shift count is negative.
  const uint64_t max_pos = (uint64_t{1} << (bits - 1)) - 1;
  const uint64_t limit = neg ? max_pos + 1 : max_pos;
  uint64_t mag = 0;
  NumErrorKind kind;
  if (!ParseMagnitude(body, base, UINT64_MAX, &mag, &kind)) return MakeError(kind, s);
  if (mag > limit) return MakeError(NumErrorKind::kRange, s);
  // Negates while still unsigned, because the magnitude 2^63 has no positive int64_t form;
  // wrapping gives the right bit pattern.
  if (neg) return static_cast<int64_t>(0 - mag);
  return static_cast<int64_t>(mag);
}

std::variant<uint64_t, NumError> ParseUint(std::string_view s, int base, int bits) {
  // Shifting a 64-bit value by 64 is undefined, so the full width is handled apart.
  const uint64_t limit = bits >= 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  uint64_t mag = 0;
  NumErrorKind kind;
  if (!ParseMagnitude(s, base, UINT64_MAX, &mag, &kind)) return MakeError(kind, s);
  if (mag > limit) return MakeError(NumErrorKind::kRange, s);
  return mag;
}

}  // namespace cli
