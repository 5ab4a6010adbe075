// Dates and times that operators type: calendar dates in the host's local time zone ($TZ
// honoured), normalised the way the C library's mktime normalises them (month 13 is January of
// the next year, 30 February is 1 or 2 March), and UTC date-times "yyyy-MM-dd hh:mm:ss".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// A signed decimal number that fits in 32 bits: an optional "+" or "-", then one or more digits
// (leading zeros allowed); nothing else, no blanks.
std::optional<int32_t> ParseInt32Text(std::string_view text);

// The parts of `text` split at every "/" ("2022/5/1" gives "2022", "5", "1"; "a//b" gives three
// parts, the middle one empty).
std::vector<std::string> SplitDateParts(const std::string& text);

// A local instant: year-month-day hour:00:00 in the host's time zone, with overflowing months and
// days carried over as the calendar does. `day_of_month` is the day of the month after that
// normalisation (31 April gives 1, as it is 1 May). Nullopt only for instants beyond the
// calendar's reach (years past about two billion).
struct LocalInstant {
  int64_t epoch = 0;  // seconds since 1970-01-01 UTC; negative before 1970
  int day_of_month = 0;
};
std::optional<LocalInstant> LocalDateHour(int64_t year, int64_t month, int64_t day, int hour);

// Seconds since 1970-01-01 UTC of "yyyy-MM-dd hh:mm:ss" read in UTC: a four-digit year, two-digit
// month, day, minute and second, an hour of one or two digits (0-23), one blank between date and
// time, and a date that exists. Nullopt for anything else.
std::optional<int64_t> ParseUtcDateTime(std::string_view text);

// The instant one calendar year before `epoch`, in local time (29 February gives 1 March).
int64_t OneYearBefore(int64_t epoch);

}  // namespace common
