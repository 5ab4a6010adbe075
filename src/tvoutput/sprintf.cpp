/*
 * Expands a printf-style format by scanning it once, left to right. FormatWithArgs collects the
 * flags, width and precision of a directive into a prefix starting with "%", then hands it to
 * FormatOne with the verb and the next argument. FormatOne chooses by verb and argument kind:
 * numbers mostly go through CFormat to snprintf, texts through PadText, which counts characters
 * where snprintf would count bytes. A directive that is cut short or has no argument leaves a
 * marker in the output instead of failing.
 */
#include "tvoutput/sprintf.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "cli/quote.h"

namespace tvoutput {
namespace {

using Kind = FormatArg::Kind;

// Runs snprintf with one conversion directive and one argument.
template <class V>
std::string CFormat(const std::string& conv, V value) {
  // `conv` must hold one directive whose type matches V, because snprintf reads the argument as
  // the directive says.
  char small[128];
  int n = std::snprintf(small, sizeof small, conv.c_str(), value);
  if (n < 0) return "";
  // snprintf returns the full length without the terminating NUL, so n == 128 already means the
  // text was cut. The second pass then gets n + 1 bytes.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::vector<char> big(n + 1);
  std::snprintf(big.data(), big.size(), conv.c_str(), value);
  return std::string(big.data(), n);
}

// Gives the fewest digits that read back as the same double, so 0.1 stays "0.1". to_chars writes
// no NUL; the length comes from res.ptr.
std::string ShortestDouble(double d) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

// Pads `text` to the width given in `conv_prefix` ("%-30" or "%.5" style prefix of a
// conversion directive). Width and precision count characters (UTF-8 code points), not bytes, so
// that "°C" takes two columns like "oC" does.
std::string PadText(const std::string& conv_prefix, const std::string& text) {
  size_t i = 1;  // past the "%"
  bool left = false;
  while (i < conv_prefix.size() && std::strchr("-+ #0", conv_prefix[i]) != nullptr) {
    // Of the flags only "-" matters for text; the others are stepped over, so "0" still pads with
    // spaces.
    if (conv_prefix[i] == '-') left = true;
    ++i;
  }
  size_t width = 0;
  while (i < conv_prefix.size() && std::isdigit(static_cast<unsigned char>(conv_prefix[i]))) {
    width = width * 10 + static_cast<size_t>(conv_prefix[i++] - '0');
  }
  // No precision means no cut, while "." without digits means 0 and drops the whole text. "%-6.3"
  // with "abcdef" gives "abc" and three spaces.
  std::optional<size_t> precision;
  if (i < conv_prefix.size() && conv_prefix[i] == '.') {
    precision = 0;
    for (++i; i < conv_prefix.size() && std::isdigit(static_cast<unsigned char>(conv_prefix[i]));
         ++i) {
      *precision = *precision * 10 + static_cast<size_t>(conv_prefix[i] - '0');
    }
  }
  auto is_lead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  std::string out;
  size_t chars = 0;
  for (char c : text) {
    if (is_lead(c)) {
      // The cut waits for the first byte of the next character, so the continuation bytes of the
      // last kept one are still copied.
      if (precision && chars == *precision) break;
      ++chars;
    }
    out += c;
  }
  if (chars >= width) return out;
  std::string pad(width - chars, ' ');
  return left ? out + pad : pad + out;
}

std::string FormatOne(const std::string& prefix, char verb, const FormatArg& a) {
  // Integer view of an argument for integer verbs: a double loses its fraction, a bool is 0 or 1
  // and a text counts as 0.
  auto as_signed = [&]() -> long long {
    switch (a.kind) {
      case Kind::kSigned:
        return a.i;
      case Kind::kUnsigned:
        return static_cast<long long>(a.u);
      case Kind::kDouble:
        return static_cast<long long>(a.d);
      case Kind::kBool:
        return a.b;
      case Kind::kString:
        return 0;
    }
    return 0;
  };
  switch (verb) {
    case 'd':
    case 'i':
    case 'u':
      // Unsigned values are handled before as_signed, which would turn those above INT64_MAX
      // negative.
      if (a.kind == Kind::kUnsigned) return CFormat(prefix + "llu", (unsigned long long)a.u);
      if (a.kind == Kind::kString) return PadText(prefix, std::string(a.s));
      if (verb == 'u') return CFormat(prefix + "llu", (unsigned long long)as_signed());
      return CFormat(prefix + "lld", as_signed());
    case 'x':
    case 'X':
    case 'o': {
      const std::string conv = std::string("ll") + verb;
      if (a.kind == Kind::kUnsigned) return CFormat(prefix + conv, (unsigned long long)a.u);
      long long v = as_signed();
      // A negative value prints as a sign and its magnitude, so -255 with "%x" gives "-ff".
      // Subtracting in unsigned arithmetic also works for INT64_MIN, whose negation does not fit a
      // long long.
      if (v < 0) return "-" + CFormat(prefix + conv, 0ULL - (unsigned long long)v);
      return CFormat(prefix + conv, (unsigned long long)v);
    }
    case 'c':
      return CFormat(prefix + "c", static_cast<int>(as_signed()));
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
      double d = a.kind == Kind::kDouble     ? a.d
                 : a.kind == Kind::kUnsigned ? static_cast<double>(a.u)
                                             : static_cast<double>(as_signed());
      return CFormat(prefix + verb, d);
    }
    case 'q':
      // Quoting comes first, so width and precision count the quotes and escapes too.
      return PadText(prefix, cli::QuoteText(a.s));
    case 's':
    case 't':
    case 'v':
      switch (a.kind) {
        case Kind::kString:
          return PadText(prefix, std::string(a.s));
        case Kind::kBool:
          return PadText(prefix, a.b ? "true" : "false");
        case Kind::kSigned:
          return CFormat(prefix + "lld", (long long)a.i);
        case Kind::kUnsigned:
          return CFormat(prefix + "llu", (unsigned long long)a.u);
        case Kind::kDouble:
          // The number is padded as text, so a precision cuts characters and does not round:
          // "%.3v" of 3.14159 gives "3.1".
          return PadText(prefix, ShortestDouble(a.d));
      }
  }
  // An unknown verb comes out as written, less any length modifier; its argument is used up all
  // the same.
  return prefix + verb;
}

}  // namespace

std::string FormatWithArgs(std::string_view format, const FormatArg* args, size_t count) {
  std::string out;
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i < format.size() && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::string prefix = "%";
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos)
      prefix += format[i++];
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') prefix += format[i++];
    if (i < format.size() && format[i] == '.') {
      prefix += format[i++];
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') prefix += format[i++];
    }
    // Length modifiers stay out of the prefix because FormatOne adds the "ll" that fits its own
    // casts.
    while (i < format.size() && std::string_view("hlLjz").find(format[i]) != std::string_view::npos)
      ++i;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i++];
    // "%d %d" with the single argument 7 gives "7 %!d(MISSING)". `count` leaves out the extra
    // element that Sprintf puts at the end of its array. Surplus arguments are ignored.
    if (next >= count) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    out += FormatOne(prefix, verb, args[next++]);
  }
  return out;
}

}  // namespace tvoutput
