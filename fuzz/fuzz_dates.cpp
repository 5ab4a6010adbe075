// libFuzzer target for the dates operators type: UTC date-times of list event, the dates of
// delete event and the schedules of set consistency_check, read in one of three time zones that
// the first byte chooses. Besides crashes and sanitizer reports it checks that accepted texts mean
// what they say.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "cc/schedule.h"
#include "common/calendar.h"
#include "common/time_text.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void UseZone(uint8_t selector) {
  static const char* const kZones[] = {"UTC", "Asia/Shanghai", "America/New_York"};
  static int current = -1;
  int z = selector % 3;
  if (z == current) return;
  setenv("TZ", kZones[z], 1);
  tzset();
  current = z;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t sp = text.find(' ', pos);
    out.push_back(text.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos));
    if (sp == std::string::npos) return out;
    pos = sp + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  UseZone(data[0]);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // An accepted UTC date-time writes back as itself (with a two-digit hour).
  if (auto epoch = common::ParseUtcDateTime(text)) {
    std::time_t t = static_cast<std::time_t>(*epoch);
    std::tm tm{};
    Check(gmtime_r(&t, &tm) != nullptr);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    Check(common::ParseUtcDateTime(buf) == epoch);
    Check(text.size() == 19 || text.size() == 18);
  }

  // A date of delete event: three signed 32-bit parts, normalised by the calendar.
  std::vector<std::string> parts = common::SplitDateParts(text);
  Check(!parts.empty());
  if (parts.size() == 3) {
    auto y = common::ParseInt32Text(parts[0]);
    auto m = common::ParseInt32Text(parts[1]);
    auto d = common::ParseInt32Text(parts[2]);
    if (y && m && d) {
      auto at = common::LocalDateHour(*y, *m, *d, 0);
      if (at) Check(at->day_of_month >= 1 && at->day_of_month <= 31);
      common::TimeText(at ? at->epoch : 0);
    }
  }

  // A schedule: "<mode> [date hour]"; an accepted periodic one falls on the day it names.
  std::vector<std::string> args = Words(text);
  args.insert(args.begin(), "schedule_mode");
  auto mode = cc::ParseScheduledMode(args);
  if (mode.ok()) {
    Check(mode.value.mode >= 0 && mode.value.mode <= 5);
    if (mode.value.mode >= 2) {
      Check(args.size() == 4);
      std::time_t t = static_cast<std::time_t>(static_cast<int64_t>(mode.value.base_epoch));
      std::tm tm{};
      if (localtime_r(&t, &tm)) {
        Check(tm.tm_mday == *common::ParseInt32Text(common::SplitDateParts(args[2])[2]));
      }
    } else {
      Check(mode.value.base_epoch == 0 && args.size() == 2);
    }
  } else {
    Check(!mode.error->message().empty());
  }
  return 0;
}
