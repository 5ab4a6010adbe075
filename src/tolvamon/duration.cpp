/*
 * Turns typed durations into milliseconds and seconds back into short text. ParseDuration reads
 * number and unit pairs from left to right and adds them up; ParseSince tries a date-time first
 * and falls back on ParseDuration, counting back from the given time. DurationText is for display
 * only, as it drops the smaller units.
 */
#include "tolvamon/duration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/calendar.h"
#include "os/utf8.h"

namespace tolvamon {
namespace {

base::Error Refuse(std::string_view text, const std::string& why) {
  return base::Error::Plain("invalid duration " + os::QuoteBytes(text) + ": " + why);
}

// Milliseconds per unit, or 0 for an unknown unit.
double UnitMs(std::string_view unit) {
  if (unit == "ms") return 1;
  if (unit == "s") return 1000;
  if (unit == "m") return 60e3;
  if (unit == "h") return 3600e3;
  if (unit == "d") return 86400e3;
  return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

base::Result<std::chrono::milliseconds> ParseDuration(std::string_view text) {
  const std::string expect = "expected a number with a unit ms, s, m, h or d (90s, 5m, 1h30m)";
  if (text.empty()) return Refuse(text, expect);
  double total = 0;
  std::string seen;  // units already used
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && IsDigit(text[i])) ++i;
    }
    std::string_view number = text.substr(start, i - start);
    // The limit of 20 characters includes the decimal point.
    if (number.empty() || number == "." || number.size() > 20) return Refuse(text, expect);
    size_t unit_start = i;
    while (i < text.size() && !IsDigit(text[i]) && text[i] != '.') ++i;
    std::string_view unit = text.substr(unit_start, i - unit_start);
    if (unit.empty()) {
      // A bare number is seconds, and only on its own.
      if (start != 0 || i != text.size()) return Refuse(text, expect);
      unit = "s";
    }
    double ms = UnitMs(unit);
    if (ms == 0) return Refuse(text, "unknown unit " + os::QuoteBytes(unit) + "; " + expect);
    // The brackets keep units apart: "m" would be found inside a stored "ms", but "[m]" is not
    // found inside "[ms]".
    std::string key = "[" + std::string(unit) + "]";
    if (seen.find(key) != std::string::npos) {
      return Refuse(text, "unit " + std::string(unit) + " given twice");
    }
    seen += key;
    total += std::strtod(std::string(number).c_str(), nullptr) * ms;
    // Checked after each addition, so the sum is within range when it is cast below. Written as a
    // negation, it would refuse a not-a-number too.
    if (!(total <= static_cast<double>(kMaxDuration.count()))) {
      return Refuse(text, "longer than 366 days");
    }
  }
  return std::chrono::milliseconds(static_cast<int64_t>(total));
}

base::Result<uint64_t> ParseSince(std::string_view text, int64_t now) {
  if (auto epoch = common::ParseUtcDateTime(text)) {
    return static_cast<uint64_t>(std::max<int64_t>(*epoch, 0));
  }
  auto back = ParseDuration(text);
  if (!back.ok()) {
    return base::Error::Plain(back.error->message() +
                              ", or a UTC date-time \"yyyy-MM-dd hh:mm:ss\"");
  }
  int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(back.value).count();
  return static_cast<uint64_t>(std::max<int64_t>(now - seconds, 0));
}

std::string DurationText(double seconds) {
  if (!(seconds >= 0) || !std::isfinite(seconds)) return "?";
  // Keeps the value well within what llround can return.
  if (seconds > 1e12) return "?";
  // Rounded before the units are chosen: 59.6 becomes 60 and gives "1m00s", not "60s".
  long long s = std::llround(seconds);
  char buf[48];
  if (s < 60) {
    std::snprintf(buf, sizeof buf, "%llds", s);
  } else if (s < 3600) {
    std::snprintf(buf, sizeof buf, "%lldm%02llds", s / 60, s % 60);
  } else if (s < 86400) {
    // The rest is cut, not rounded: 3779 seconds give "1h02m", though 59 seconds remain.
    std::snprintf(buf, sizeof buf, "%lldh%02lldm", s / 3600, s % 3600 / 60);
  } else {
    std::snprintf(buf, sizeof buf, "%lldd%02lldh", s / 86400, s % 86400 / 3600);
  }
  return buf;
}

}  // namespace tolvamon
