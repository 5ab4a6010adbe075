/*
 * Converts between byte counts and operator text in both directions. FormatSize finds the power of
 * 1000 or 1024 by logarithm and scales by it; FormatDescribeSize adds the exact count to that
 * text. ParseSize splits its input into a leading number and a trailing unit, multiplies the two
 * as doubles and cuts the product to whole bytes. The two directions share no table: formatting
 * reads the name arrays, parsing reads kUnits.
 */
#include "wording/size.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace wording {
namespace {

// The index is the power of the base, so "MB" at 2 stands for 1000^2.
constexpr std::array<const char*, 7> kDecimalNames = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
constexpr std::array<const char*, 7> kBinaryNames = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};

struct UnitMultiplier {
  std::string_view name;
  double multiplier;
};

constexpr double kKilo = 1e3;
constexpr double kKibi = 1024.0;

// Names are lower case because ParseSize folds the unit before comparing; the empty name makes a
// bare number a count of bytes.
constexpr std::array<UnitMultiplier, 26> kUnits = {{
    {"", 1},
    {"b", 1},
    {"k", kKilo},
    {"kb", kKilo},
    {"ki", kKibi},
    {"kib", kKibi},
    {"m", 1e6},
    {"mb", 1e6},
    {"mi", kKibi* kKibi},
    {"mib", kKibi* kKibi},
    {"g", 1e9},
    {"gb", 1e9},
    {"gi", kKibi* kKibi* kKibi},
    {"gib", kKibi* kKibi* kKibi},
    {"t", 1e12},
    {"tb", 1e12},
    {"ti", 1099511627776.0},
    {"tib", 1099511627776.0},
    {"p", 1e15},
    {"pb", 1e15},
    {"pi", 1125899906842624.0},
    {"pib", 1125899906842624.0},
    {"e", 1e18},
    {"eb", 1e18},
    {"ei", 1152921504606846976.0},
    {"eib", 1152921504606846976.0},
}};

// 2^64: the first value a byte count cannot hold.
constexpr double kTwoTo64 = 18446744073709551616.0;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The number reader's refusal, worded like the integer parser's and naming the whole input.
base::Error NumberError(std::string_view input, const char* why) {
  std::string msg = "parsing \"";
  msg.append(input);
  msg += "\": ";
  msg += why;
  return base::Error::Plain(std::move(msg));
}

}  // namespace

std::string FormatSize(uint64_t bytes, SizeUnits units) {
  if (bytes < 10) return std::to_string(bytes) + " B";
  const bool decimal = units == SizeUnits::kDecimal;
  const double base = decimal ? 1000.0 : 1024.0;
  const auto& names = decimal ? kDecimalNames : kBinaryNames;
  const double n = static_cast<double>(bytes);
  double e = std::floor(std::log(n) / std::log(base));
  if (e < 0) e = 0;
  // Keeps the index within the seven names; the largest uint64_t, about 18 EB, gives 6.
  if (e > 6) e = 6;
  // Rounding can reach the next unit without changing the name: 999999 has e = 1, scales to
  // 999.999 and rounds to 1000.0, shown as "1000 kB".
  const double v = std::floor(n / std::pow(base, e) * 10 + 0.5) / 10;
  char buf[64];
  // printf rounds an exact half of "%.0f" to the even neighbour: 12.5 prints as 12.
  std::snprintf(buf, sizeof buf, v < 10 ? "%.1f %s" : "%.0f %s", v, names[static_cast<size_t>(e)]);
  return buf;
}

base::Result<uint64_t> ParseSize(const std::string& text) {
  size_t end = 0;
  // Signs, spaces and exponents end the number: "1e3" is 1 with the unit "e3", refused below as
  // unknown.
  while (end < text.size() &&
         ((text[end] >= '0' && text[end] <= '9') || text[end] == '.' || text[end] == ',')) {
    ++end;
  }
  std::string number;
  for (size_t i = 0; i < end; ++i) {
    if (text[i] != ',') number += text[i];
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A second dot stops from_chars early, so "1.2.3" leaves ptr short of the end; "abc" leaves the
  // number empty.
  if (ptr != number.data() + number.size() || number.empty()) {
    return NumberError(text, "invalid syntax");
  }
  if (ec == std::errc::result_out_of_range) {
    // Too far from zero, or too close to it: a number below 1 is a fraction of a byte, which is
    // cut off anyway.
    bool below_one = true;
    for (char c : number) {
      if (c == '.') break;
      if (c != '0') below_one = false;
    }
    if (!below_one) return NumberError(text, "value out of range");
    value = 0;
  } else if (ec != std::errc()) {
    return NumberError(text, "invalid syntax");
  }

  std::string unit(Trim(std::string_view(text).substr(end)));
  for (char& c : unit) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const UnitMultiplier& u : kUnits) {
    if (u.name != unit) continue;
    const double bytes = value * u.multiplier;
    // Tested before the cast, because converting a double beyond the range of uint64_t is
    // undefined behaviour. "16EiB" is exactly 2^64 and is refused.
    if (bytes >= kTwoTo64) return base::GeneralError{"too large: " + text};
    return static_cast<uint64_t>(bytes);
  }
  return base::GeneralError{"unhandled size name: " + unit};
}

std::string FormatDescribeSize(uint64_t bytes) {
  std::string text = FormatSize(bytes, SizeUnits::kDecimal);
  // Below 1000 the short text already shows the exact count.
  if (bytes >= 1000) text += " (" + std::to_string(bytes) + " B)";
  return text;
}

}  // namespace wording
