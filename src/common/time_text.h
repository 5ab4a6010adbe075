// Instants as the operator reads them: in the host's local time zone ($TZ honoured).
#pragma once

#include <cstdint>
#include <string>

namespace common {

// "2022-05-01 13:00:00 +0800 CST": date, time on the 24-hour clock, the UTC offset as sign and
// four digits, and the zone abbreviation, for `epoch` seconds since 1970-01-01 UTC; 0 gives "".
// Years before 1 are written with a minus sign ("-0001"). An instant the calendar cannot hold
// (beyond year 2^31) gives its decimal seconds.
std::string TimeText(int64_t epoch);

}  // namespace common
