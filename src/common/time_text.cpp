/*
 * Turns a count of epoch seconds into local calendar text, or into the bare decimal number when
 * the calendar conversion fails.
 */
#include "common/time_text.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace common {

std::string TimeText(int64_t epoch) {
  if (epoch == 0) return "";
  std::time_t t = static_cast<std::time_t>(epoch);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::to_string(epoch);
  // tm_year counts from 1900 and is an int, so the sum is widened first; near the calendar's end
  // it would overflow.
  long long year = static_cast<long long>(tm.tm_year) + 1900;
  // Offsets of local mean time carry seconds; they are cut to whole minutes.
  long off = tm.tm_gmtoff;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s%04lld-%02d-%02d %02d:%02d:%02d %c%02ld%02ld %s",
                year < 0 ? "-" : "", std::llabs(year), tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, off < 0 ? '-' : '+', std::labs(off) / 3600,
                (std::labs(off) % 3600) / 60, tm.tm_zone ? tm.tm_zone : "");
  return buf;
}

}  // namespace common
