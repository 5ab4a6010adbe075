/*
 * IsValidUTF8 and QuoteBytes both walk the text by SequenceLength, taking one sequence off the
 * front per round. EscapeControl goes byte by byte and passes bytes from 0x80 up unchanged, valid
 * UTF-8 or not.
 */
#include "os/utf8.h"

#include <cstdio>

#include "cli/quote.h"

namespace os {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
size_t SequenceLength(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  // Reads the first byte unchecked, so `s` must not be empty; both callers test that in their
  // loops.
  unsigned char c = byte(0);
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms, so they fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    unsigned char c1 = byte(1);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    unsigned char c1 = byte(1);
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

bool IsValidUTF8(std::string_view s) {
  while (!s.empty()) {
    size_t n = SequenceLength(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

std::string QuoteBytes(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    size_t n = SequenceLength(s);
    if (n == 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[0]));
      out += buf;
      // Only the bad byte is consumed: 0xE2 followed by "A" gives \xe2 and then a plain A.
      n = 1;
    } else {
      std::string one = cli::QuoteText(s.substr(0, n));
      // Strips the quotes around the single character, since the outer pair is added once here.
      out += one.substr(1, one.size() - 2);
    }
    s.remove_prefix(n);
  }
  return out + "\"";
}

std::string EscapeControl(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Unsigned matters: as negative chars, bytes from 0x80 up would fail the 0x20 test and be
  // escaped.
  for (unsigned char c : s) {
    if (c >= 0x20 && c != 0x7f) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace os
