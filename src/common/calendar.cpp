/*
 * Turns typed dates into epoch seconds and steps an instant back by one year. Two routes exist:
 * LocalDateHour accepts out-of-range months and days and lets them carry over, while
 * ParseUtcDateTime refuses a date or time that does not exist. Both routes, and OneYearBefore, end
 * in ToEpoch, which reports an unrepresentable instant separately from the result. Local results
 * depend on the time zone of the process.
 */
#include "common/calendar.h"

#include <climits>
#include <ctime>

namespace common {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table without a check.
int DaysInMonth(int64_t year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads exactly `n` digits at `*pos`.
bool FixedDigits(std::string_view s, size_t* pos, size_t n, int* out) {
  // The subtraction cannot wrap: `*pos` only moves past characters already read, so it stays at or
  // below the size.
  if (s.size() - *pos < n) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[*pos + i];
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  *pos += n;
  *out = v;
  return true;
}

bool Literal(std::string_view s, size_t* pos, char c) {
  if (*pos >= s.size() || s[*pos] != c) return false;
  ++*pos;
  return true;
}

// mktime or timegm of `tm`; false when the instant cannot be represented. The week day doubles as
// the success mark, since -1 is also a valid result (one second before 1970 in UTC).
bool ToEpoch(std::tm* tm, bool utc, int64_t* out) {
  // Besides the epoch, a successful call leaves `tm` normalised, which LocalDateHour uses to read
  // the final day.
  tm->tm_wday = -1;
  std::time_t t = utc ? timegm(tm) : std::mktime(tm);
  if (tm->tm_wday < 0) return false;
  *out = static_cast<int64_t>(t);
  return true;
}

}  // namespace

std::optional<int32_t> ParseInt32Text(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  // Refuses both an empty text and a lone sign.
  if (i == text.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    v = v * 10 + (text[i] - '0');
    // The limit is one above INT32_MAX so that "-2147483648" gets through; "+2147483648" also
    // passes here and is refused by the final range check. Stopping inside the loop keeps `v` from
    // overflowing however many digits follow.
    if (v > static_cast<int64_t>(INT32_MAX) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::vector<std::string> SplitDateParts(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = text.find('/', start);
    // After the last slash the count is huge and substr cuts it at the end of the text. An empty
    // text gives one empty part.
    parts.push_back(text.substr(start, slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

std::optional<LocalInstant> LocalDateHour(int64_t year, int64_t month, int64_t day, int hour) {
  // Months are carried into years here, in 64 bits; the C library carries days and hours.
  int64_t months = month - 1;
  // Division rounding down, so that the remaining month is 0 to 11. Month 0 gives months -1 and
  // carry -1, hence 11, December of the year before; month 13 gives carry 1 and 0, January of the
  // next.
  int64_t carry = months >= 0 ? months / 12 : -((-months + 11) / 12);
  year += carry;
  months -= carry * 12;
  // Checked before the casts below, since the fields of tm are plain ints.
  if (year - 1900 < INT_MIN || year - 1900 > INT_MAX || day < INT_MIN || day > INT_MAX) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = static_cast<int>(months);
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = hour;
  // A negative value makes mktime work out whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  LocalInstant out;
  if (!ToEpoch(&tm, false, &out.epoch)) return std::nullopt;
  out.day_of_month = tm.tm_mday;
  return out;
}

std::optional<int64_t> ParseUtcDateTime(std::string_view text) {
  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!FixedDigits(text, &pos, 4, &year) || !Literal(text, &pos, '-') ||
      !FixedDigits(text, &pos, 2, &month) || !Literal(text, &pos, '-') ||
      !FixedDigits(text, &pos, 2, &day) || !Literal(text, &pos, ' ')) {
    return std::nullopt;
  }
  // The hour takes one or two digits.
  if (!FixedDigits(text, &pos, 1, &hour)) return std::nullopt;
  // A third digit is not taken here and fails at the ":" that must follow.
  if (pos < text.size() && IsDigit(text[pos])) hour = hour * 10 + (text[pos++] - '0');
  if (!Literal(text, &pos, ':') || !FixedDigits(text, &pos, 2, &minute) ||
      !Literal(text, &pos, ':') || !FixedDigits(text, &pos, 2, &second) || pos != text.size()) {
    return std::nullopt;
  }
  // The month is tested first because DaysInMonth indexes by it. Without these checks timegm would
  // quietly carry 30 February into March.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  int64_t epoch = 0;
  if (!ToEpoch(&tm, true, &epoch)) return std::nullopt;
  return epoch;
}

int64_t OneYearBefore(int64_t epoch) {
  std::time_t t = static_cast<std::time_t>(epoch);
  std::tm tm{};
  // Where the C library cannot convert the instant, here or on the way back, a flat 365 days is
  // subtracted.
  if (!localtime_r(&t, &tm)) return epoch - 365 * 86400;
  tm.tm_year -= 1;
  // Daylight saving may differ a year earlier, so the flag filled in by localtime_r is dropped.
  tm.tm_isdst = -1;
  int64_t out = 0;
  if (!ToEpoch(&tm, false, &out)) return epoch - 365 * 86400;
  return out;
}

}  // namespace common
