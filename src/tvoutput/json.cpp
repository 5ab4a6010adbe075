/*
 * Writes JSON piece by piece, indented by four spaces a level, into a buffer that is passed on to
 * a sink in chunks when there is one. Values go through BeforeValue() and members through Key();
 * these two place commas and line breaks, using counts_, which holds the number of items so far
 * for each open container. The calls must nest properly: a Key() inside an open object, then
 * exactly one value, and an End for each Begin. The free functions below turn strings,
 * floating-point numbers and bytes into their JSON text.
 */
#include "tvoutput/json.h"

#include <charconv>
#include <cmath>
#include <ostream>

namespace tvoutput {

void JsonWriter::NewLine(size_t depth) {
  out_ += '\n';
  out_.append(depth * 4, ' ');
}

void JsonWriter::Flush() {
  // Without a sink the whole text stays in out_.
  if (!sink_ || out_.empty()) return;
  sink_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
  out_.clear();
}

void JsonWriter::BeforeValue() {
  // The size is checked only between items, so one long string can take the buffer well past
  // kChunk.
  if (sink_ && out_.size() >= kChunk) Flush();
  // Key() has already counted this member and written its comma and indentation; the value just
  // follows on the same line.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value has no container, hence no comma or indentation.
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_ += ',';
  NewLine(counts_.size());
}

void JsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  counts_.push_back(0);
}

void JsonWriter::End(char close) {
  // An empty container closes on the same line, as {} or []. Otherwise the bracket gets its own
  // line at the parent's depth, which is why the count is popped first. A container must be open.
  size_t n = counts_.back();
  counts_.pop_back();
  if (n > 0) NewLine(counts_.size());
  out_ += close;
}

void JsonWriter::EndObject() { End('}'); }

void JsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  counts_.push_back(0);
}

void JsonWriter::EndArray() { End(']'); }

void JsonWriter::Key(std::string_view key) {
  if (sink_ && out_.size() >= kChunk) Flush();
  if (counts_.back()++ > 0) out_ += ',';
  NewLine(counts_.size());
  AppendJsonString(out_, key);
  out_ += ": ";
  after_key_ = true;
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

void JsonWriter::Bool(bool v) {
  BeforeValue();
  out_ += v ? "true" : "false";
}

void JsonWriter::Int(int64_t v) {
  BeforeValue();
  out_ += std::to_string(v);
}

void JsonWriter::Uint(uint64_t v) {
  BeforeValue();
  out_ += std::to_string(v);
}

void JsonWriter::Double(double v) {
  BeforeValue();
  std::string text = JsonDouble(v);
  // The text is empty only for NaN and the infinities, which JSON can't express.
  if (text.empty()) Fail();
  out_ += text;
}

void JsonWriter::Float(float v) {
  BeforeValue();
  std::string text = JsonFloat(v);
  if (text.empty()) Fail();
  out_ += text;
}

void JsonWriter::String(std::string_view v) {
  BeforeValue();
  AppendJsonString(out_, v);
}

void JsonWriter::Bytes(std::string_view v) {
  BeforeValue();
  AppendJsonString(out_, Base64(v));
}

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not valid (overlong
// forms, surrogates and code points above U+10FFFF are not valid).
size_t ValidUtf8Length(std::string_view s, uint32_t* cp) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  size_t len;
  // Bounds for the second byte only; later ones may span 80 to BF. After E0, a byte below A0 would
  // be an overlong form; after ED, one above 9F would be a surrogate. F0 and F4 are narrowed
  // likewise.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    *cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    *cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    *cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    unsigned char x = b(i);
    if (i == 1 ? (x < lo || x > hi) : (x < 0x80 || x > 0xBF)) return 0;
    *cp = (*cp << 6) | (x & 0x3F);
  }
  return len;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    uint32_t cp = 0;
    size_t len = ValidUtf8Length(s.substr(i), &cp);
    // Just one byte is skipped, so decoding resumes at the next: a three-byte sequence cut off
    // after E2 82 yields two replacement characters.
    if (len == 0) {
      out += "\\ufffd";
      ++i;
    } else if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      i += len;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  out += '"';
}

namespace {

template <class F>
std::string FloatText(F v) {
  if (std::isnan(v) || std::isinf(v)) return "";
  F a = std::fabs(v);
  // Zero is excluded because it would otherwise count as tiny and come out as 0e+00.
  bool exponent = a != 0 && (a < F(1e-6) || a >= F(1e21));
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same F. That is
  // why float is not widened first: 0.1f stays 0.1 instead of 0.10000000149011612.
  auto res = std::to_chars(buf, buf + sizeof buf, v,
                           exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, res.ptr);
  // Negative exponents lose a leading zero: 1e-07 is written 1e-7.
  size_t n = text.size();
  // Only a two-digit exponent with a leading zero matches; 1e-10 has a 1 there and stays as it is.
  if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0')
    text.erase(n - 2, 1);
  return text;
}

}  // namespace

std::string JsonDouble(double v) { return FloatText(v); }
std::string JsonFloat(float v) { return FloatText(v); }

std::string Base64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    // Each three bytes form 24 bits, taken out as four groups of six from the top down.
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 0x3F];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero bits and '=' fills the group to four characters: "M" (4D) gives
    // indices 19 and 16, so "TQ==", while "Ma" gives "TWE=".
    uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[(v >> 18) & 0x3F];
    out += kAlphabet[(v >> 12) & 0x3F];
    out += rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

}  // namespace tvoutput
