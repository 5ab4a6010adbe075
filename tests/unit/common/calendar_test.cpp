#include "common/calendar.h"

#include <gtest/gtest.h>

#include "common/time_text.h"
#include "support/tz_scope.h"

namespace common {
namespace {

using support::TzScope;

TEST(ParseInt32Text, SignsZerosAndLimits) {
  struct Case {
    const char* text;
    std::optional<int32_t> want;
  };
  const Case cases[] = {
      {"0", 0},
      {"007", 7},
      {"+2022", 2022},
      {"-1", -1},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"08x", std::nullopt},
      {"0x10", std::nullopt},
      {"1_000", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInt32Text(c.text), c.want) << c.text;
}

TEST(SplitDateParts, SplitsAtEverySlash) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitDateParts("2022/5/20"), (V{"2022", "5", "20"}));
  EXPECT_EQ(SplitDateParts("2022//1"), (V{"2022", "", "1"}));
  EXPECT_EQ(SplitDateParts("2022-05-20"), (V{"2022-05-20"}));
  EXPECT_EQ(SplitDateParts("/"), (V{"", ""}));
  EXPECT_EQ(SplitDateParts(""), (V{""}));
}

// The local instant of a date as the calendar normalises it, in three zones.
TEST(LocalDateHour, NormalisesLikeTheCalendarInEachZone) {
  struct Case {
    const char* zone;
    int64_t y, m, d;
    int hour;
    int64_t epoch;
    int day_of_month;
  };
  const Case cases[] = {
      {"UTC", 2022, 5, 20, 0, 1653004800, 20},
      {"Asia/Shanghai", 2022, 5, 20, 0, 1653004800 - 8 * 3600, 20},
      {"America/New_York", 2022, 5, 20, 0, 1653004800 + 4 * 3600, 20},  // EDT
      {"America/New_York", 2022, 1, 20, 0, 1642636800 + 5 * 3600, 20},  // EST
      // 30 February 2022 is 2 March; month 13 is January of the next year; day 0 the last of the
      // month before; month 0 December of the year before.
      {"UTC", 2022, 2, 30, 0, 1646179200, 2},
      {"UTC", 2022, 13, 1, 0, 1672531200, 1},
      {"UTC", 2022, 3, 0, 0, 1646006400, 28},
      {"UTC", 2022, 0, 1, 0, 1638316800, 1},
      {"UTC", 2024, 2, 29, 10, 1709200800, 29},
      {"Asia/Shanghai", 2022, 5, 1, 13, 1651381200, 1},
      // Before 1970 the count is negative.
      {"UTC", 1969, 12, 31, 23, -3600, 31},
      {"UTC", 1900, 1, 1, 0, -2208988800, 1},
      // 02:00 on 12 March 2023 does not exist in New York: it is read as 03:00 EDT, the same day.
      {"America/New_York", 2023, 3, 12, 2, 1678604400, 12},
  };
  for (const Case& c : cases) {
    TzScope tz(c.zone);
    auto got = LocalDateHour(c.y, c.m, c.d, c.hour);
    ASSERT_TRUE(got) << c.zone << " " << c.y << "/" << c.m << "/" << c.d;
    EXPECT_EQ(got->epoch, c.epoch) << c.zone << " " << c.y << "/" << c.m << "/" << c.d;
    EXPECT_EQ(got->day_of_month, c.day_of_month) << c.y << "/" << c.m << "/" << c.d;
  }
}

TEST(LocalDateHour, ExtremesOfThirtyTwoBitParts) {
  TzScope tz("UTC");
  auto last = LocalDateHour(INT32_MAX, 12, 31, 23);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->day_of_month, 31);
  EXPECT_GT(last->epoch, int64_t{67767976233316800});
  auto months = LocalDateHour(2022, INT32_MAX, 1, 0);
  ASSERT_TRUE(months);
  EXPECT_GT(months->epoch, 0);
  auto days = LocalDateHour(2022, 1, INT32_MIN, 0);
  ASSERT_TRUE(days);
  EXPECT_LT(days->epoch, 0);
  // Years the calendar of the C library cannot reach give no value rather than a wrong one.
  EXPECT_FALSE(LocalDateHour(INT32_MAX, INT32_MAX, INT32_MAX, 23));
  EXPECT_FALSE(LocalDateHour(INT32_MIN, 1, 1, 0));
}

TEST(ParseUtcDateTime, TheOneFormAndExistingDates) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {"2023-11-01 00:00:00", 1698796800},
      {"2023-11-30 00:00:00", 1701302400},
      {"2023-11-01 8:05:09", 1698825909},
      {"2023-11-01 08:05:09", 1698825909},
      {"2024-02-29 23:59:59", 1709251199},
      {"1970-01-01 00:00:00", 0},
      {"1969-12-31 23:59:59", -1},
      {"0000-01-01 00:00:00", -62167219200},
      {"2023-11-01", std::nullopt},
      {"2023-02-30 00:00:00", std::nullopt},
      {"2023-02-29 00:00:00", std::nullopt},
      {"2023-13-01 00:00:00", std::nullopt},
      {"2023-00-01 00:00:00", std::nullopt},
      {"2023-11-00 00:00:00", std::nullopt},
      {"2023-11-01 24:00:00", std::nullopt},
      {"2023-11-01 23:60:00", std::nullopt},
      {"2023-11-01 23:00:60", std::nullopt},
      {"2023-2-01 00:00:00", std::nullopt},
      {"2023-11-1 00:00:00", std::nullopt},
      {"23-11-01 00:00:00", std::nullopt},
      {"+023-11-01 00:00:00", std::nullopt},
      {"2023-11-01  00:00:00", std::nullopt},
      {"2023-11-01T00:00:00", std::nullopt},
      {"2023-11-01 000:00:00", std::nullopt},
      {"2023-11-01 00:00:00 ", std::nullopt},
      {"2023-11-01 00:00:00.5", std::nullopt},
      {"2023-11-01 00:0:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Read in UTC whatever the host's zone.
    TzScope tz("Asia/Shanghai");
    EXPECT_EQ(ParseUtcDateTime(c.text), c.want) << c.text;
  }
}

TEST(OneYearBefore, CalendarYearInLocalTime) {
  TzScope tz("America/New_York");
  // 29 February 2024 12:00 EST a year back is 1 March 2023 12:00 EST.
  EXPECT_EQ(OneYearBefore(1709226000), 1677690000);
  // 1 July 2023 00:00 EDT a year back is 1 July 2022 00:00 EDT.
  EXPECT_EQ(OneYearBefore(1688184000), 1688184000 - 365 * 86400);
}

// Time text in three zones, on both sides of New York's changes of daylight saving time.
TEST(TimeText, LocalTimeWithOffsetAndZone) {
  struct Case {
    const char* zone;
    int64_t epoch;
    const char* want;
  };
  const Case cases[] = {
      {"UTC", 1698796800, "2023-11-01 00:00:00 +0000 UTC"},
      {"Asia/Shanghai", 1698796800, "2023-11-01 08:00:00 +0800 CST"},
      {"Asia/Shanghai", 1651381200, "2022-05-01 13:00:00 +0800 CST"},
      {"America/New_York", 1698796800, "2023-10-31 20:00:00 -0400 EDT"},
      // Autumn: 01:59:59 EDT, then 01:00:00 EST.
      {"America/New_York", 1699163999, "2023-11-05 01:59:59 -0400 EDT"},
      {"America/New_York", 1699164000, "2023-11-05 01:00:00 -0500 EST"},
      // Spring: 01:59:59 EST, then 03:00:00 EDT.
      {"America/New_York", 1678604399, "2023-03-12 01:59:59 -0500 EST"},
      {"America/New_York", 1678604400, "2023-03-12 03:00:00 -0400 EDT"},
      {"Asia/Kolkata", 1698796800, "2023-11-01 05:30:00 +0530 IST"},
      {"America/St_Johns", 1698796800, "2023-10-31 21:30:00 -0230 NDT"},
      {"UTC", -1, "1969-12-31 23:59:59 +0000 UTC"},
      {"UTC", 253402300799, "9999-12-31 23:59:59 +0000 UTC"},
      {"UTC", 253402300800, "10000-01-01 00:00:00 +0000 UTC"},
      {"UTC", -62198755200, "-0001-01-01 00:00:00 +0000 UTC"},
      // Local mean time before standard time: the offset's seconds are cut.
      {"Asia/Shanghai", -2500000000, "1890-10-12 03:39:03 +0805 LMT"},
      {"UTC", 0, ""},
      {"Asia/Shanghai", 0, ""},
  };
  for (const Case& c : cases) {
    TzScope tz(c.zone);
    EXPECT_EQ(TimeText(c.epoch), c.want) << c.zone << " " << c.epoch;
  }
  // Beyond what the calendar holds: the seconds themselves.
  TzScope tz("UTC");
  EXPECT_EQ(TimeText(INT64_MAX), "9223372036854775807");
}

}  // namespace
}  // namespace common
