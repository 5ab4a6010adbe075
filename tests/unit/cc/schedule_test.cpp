/*
 * Checks how the words of a schedule or policy setting become numbers, and how the numbers become
 * words again. Two tables drive ParseScheduledMode: one pins the refusals and which check speaks
 * first, the other the mode number and base instant of accepted input. Dates are read in the
 * host's zone, so both tables set TZ through TzScope before parsing. The word lists begin with the
 * setting's own name, which the argument counts in the messages include.
 */
#include "cc/schedule.h"

#include <gtest/gtest.h>

#include "support/tz_scope.h"

namespace cc {
namespace {

using Strings = std::vector<std::string>;
using support::TzScope;

// The mode word is judged first, then the number of words, the date's three parts, and year, month
// and day in turn. So "Daily" with a full date is an unknown mode, a lone "schedule_mode" is an
// unknown empty mode rather than a wrong count, and "0/0/0" passes its year and stops at the
// month. Day 32 is out of range by itself, while 2022/02/30 fails against the calendar.
TEST(ParseScheduledMode, RefusalsInTheirOrder) {
  struct Case {
    Strings args;
    std::string want;
  };
  const Case cases[] = {
      {{"schedule_mode"}, "Unknown schedule_mode value: "},
      {{"schedule_mode", "Daily", "2022/05/01", "13"}, "Unknown schedule_mode value: Daily"},
      {{"schedule_mode", "none"}, "Unknown schedule_mode value: none"},
      {{"schedule_mode", "off", "2022/05/01", "13"}, "Need exactly 2 arguments"},
      {{"schedule_mode", "continuously", "x"}, "Need exactly 2 arguments"},
      {{"schedule_mode", "monthly"}, "Need exactly 4 arguments"},
      {{"schedule_mode", "hourly", "2022/05/01"}, "Need exactly 4 arguments"},
      {{"schedule_mode", "daily", "2022/05/01", "13", "x"}, "Need exactly 4 arguments"},
      {{"schedule_mode", "daily", "2022-05-01", "10"}, "Failed to parse date: 2022-05-01"},
      {{"schedule_mode", "daily", "2022/2", "10"}, "Failed to parse date: 2022/2"},
      {{"schedule_mode", "daily", "2022/2/2/2", "10"}, "Failed to parse date: 2022/2/2/2"},
      {{"schedule_mode", "daily", "2147483648/1/1", "10"}, "Invalid year: 2147483648"},
      {{"schedule_mode", "daily", "/1/1", "10"}, "Invalid year: "},
      {{"schedule_mode", "daily", "0/0/0", "10"}, "Invalid month: 0"},
      {{"schedule_mode", "daily", "2022/13/1", "10"}, "Invalid month: 13"},
      {{"schedule_mode", "daily", "2022//1", "10"}, "Invalid month: "},
      {{"schedule_mode", "daily", "2022/1/32", "10"}, "Invalid day: 32"},
      {{"schedule_mode", "daily", "2022/1/0", "10"}, "Invalid day: 0"},
      {{"schedule_mode", "daily", "2022/1/x", "10"}, "Invalid day: x"},
      {{"schedule_mode", "weekly", "2022/05/01", "24"}, "Invalid hour: 24"},
      {{"schedule_mode", "weekly", "2022/05/01", "-1"}, "Invalid hour: -1"},
      {{"schedule_mode", "weekly", "2022/05/01", "08x"}, "Invalid hour: 08x"},
      {{"schedule_mode", "weekly", "2022/05/01", ""}, "Invalid hour: "},
      {{"schedule_mode", "daily", "2022/02/30", "10"}, "Invalid date: 2022/02/30"},
      {{"schedule_mode", "daily", "2023/02/29", "10"}, "Invalid date: 2023/02/29"},
      {{"schedule_mode", "daily", "2022/04/31", "10"}, "Invalid date: 2022/04/31"},
  };
  TzScope tz("UTC");
  for (const Case& c : cases) {
    auto r = ParseScheduledMode(c.args);
    // Fatal, because the next lines read the error, which a successful result does not have.
    ASSERT_FALSE(r.ok()) << c.want;
    EXPECT_EQ(r.error->message(), c.want);
    EXPECT_FALSE(r.error->has_code());
  }
}

TEST(ParseScheduledMode, ModesAndBaseInstantsInTheHostZone) {
  struct Case {
    const char* zone;
    Strings args;
    int32_t mode;
    // Seconds since 1970; 0 for off and continuously, which take no date.
    uint64_t base;
  };
  // 2022/05/01 begins at 1651363200 in UTC, and hour 13 adds 46800, giving 1651410000. Shanghai is
  // 8 hours ahead, so the same wall time comes 28800 seconds earlier, at 1651381200; New York is 4
  // hours behind in May, so it comes 14400 later, at 1651424400.
  const Case cases[] = {
      {"UTC", {"schedule_mode", "off"}, 0, 0},
      {"UTC", {"schedule_mode", "continuously"}, 1, 0},
      {"UTC", {"schedule_mode", "hourly", "2022/05/01", "13"}, 2, 1651410000},
      {"UTC", {"schedule_mode", "daily", "2022/05/01", "13"}, 3, 1651410000},
      {"Asia/Shanghai", {"schedule_mode", "daily", "2022/05/01", "13"}, 3, 1651381200},
      {"America/New_York", {"schedule_mode", "daily", "2022/05/01", "13"}, 3, 1651424400},
      {"Asia/Shanghai", {"schedule_mode", "weekly", "2026/12/20", "3"}, 4, 1797706800},
      {"UTC", {"schedule_mode", "monthly", "2024/02/29", "07"}, 5, 1709190000},
      // A sign and leading zeros are accepted.
      {"UTC", {"schedule_mode", "daily", "+2022/05/05", "+0"}, 3, 1651708800},
      {"UTC", {"schedule_mode", "daily", "02022/005/001", "00"}, 3, 1651363200},
      // Before 1970: the negative count's bit pattern.
      {"UTC", {"schedule_mode", "daily", "1969/12/31", "23"}, 3, static_cast<uint64_t>(-3600)},
      {"UTC",
       {"schedule_mode", "daily", "-1/1/1", "0"},
       3,
       static_cast<uint64_t>(int64_t{-62198755200})},
  };
  for (const Case& c : cases) {
    // Lives for one turn of the loop, so the old zone is back before the next case sets its own.
    TzScope tz(c.zone);
    auto r = ParseScheduledMode(c.args);
    ASSERT_TRUE(r.ok()) << c.zone << " " << c.args[1] << ": " << r.error->message();
    EXPECT_EQ(r.value.mode, c.mode);
    EXPECT_EQ(r.value.base_epoch, c.base) << c.zone << " " << c.args[1];
  }
}

TEST(Policies, WordsBothWays) {
  EXPECT_EQ(ParseSetPolicy({"policy", "auto_fix"}).value, 2);
  EXPECT_EQ(ParseSetPolicy({"policy", "stop_on_error"}).value, 1);
  EXPECT_EQ(ParseSetPolicy({"policy", "auto_fix", "extra"}).error->message(),
            "Need exactly 2 arguments");
  // Words match exactly: neither another case nor the policy's number is accepted.
  for (const char* word : {"none", "", "AUTO_FIX", "0"}) {
    EXPECT_EQ(ParseSetPolicy({"policy", word}).error->message(),
              std::string("Unknown consistency check policy: ") + word);
  }
  // Starting a check may leave the policy out, which gives 0; setting one may not, as the empty
  // word above shows.
  EXPECT_EQ(ParseStartPolicy("").value, 0);
  EXPECT_EQ(ParseStartPolicy("auto_fix").value, 2);
  EXPECT_EQ(ParseStartPolicy("none").error->message(), "Unknown consistency check policy: none");
  EXPECT_EQ(PolicyWord(0), "");
  EXPECT_EQ(PolicyWord(1), "stop_on_error");
  // Numbers outside the known range give an empty word, as 0 does, instead of an error.
  EXPECT_EQ(PolicyWord(3), "");
  EXPECT_EQ(ScheduleModeWord(5), "monthly");
  EXPECT_EQ(ScheduleModeWord(6), "");
  EXPECT_EQ(ScheduleModeWord(-1), "");
}

}  // namespace
}  // namespace cc
