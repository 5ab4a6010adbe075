/*
 * Checks the reading of durations and start times typed as text, and the short form in which
 * durations are printed. Each test runs a table of inputs through one function, with the limits of
 * the accepted range among them. A start time is either a UTC date-time or a duration counted back
 * from a fixed current time, so the results don't depend on the clock.
 */
#include "tolvamon/duration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tolvamon {
namespace {

// A bare number counts as seconds, and parts add up: 1m30s500ms is 60000 + 30000 + 500 = 90500 ms.
// 366 days is still accepted; 367 is refused in the next test.
TEST(ParseDuration, AcceptsUnitsAndSums) {
  struct Case {
    const char* text;
    int64_t ms;
  } cases[] = {
      {"90", 90000},
      {"90s", 90000},
      {"1.5m", 90000},
      {"500ms", 500},
      {"2h", 7200000},
      {"1h30m", 5400000},
      {"1d", 86400000},
      {"0", 0},
      {"0.25s", 250},
      {"1m30s500ms", 90500},
      {"366d", 366LL * 86400000},
  };
  for (const Case& c : cases) {
    auto d = ParseDuration(c.text);
    ASSERT_TRUE(d.ok()) << c.text << ": " << d.error->message();
    EXPECT_EQ(d.value.count(), c.ms) << c.text;
  }
}

TEST(ParseDuration, RefusesWithTheTextQuoted) {
  const char* bad[] = {
      "",      "s",    "-5s",  "5 s", "5x",  "1h1h",   "5m30", ".",
      "1..2s", "367d", "1e9s", "5s ", "+5s", "1.5.3s", "ms5",  "99999999999999999999999s"};
  for (const char* text : bad) {
    auto d = ParseDuration(text);
    ASSERT_FALSE(d.ok()) << text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(d.error->message().rfind("invalid duration \"", 0), 0u) << d.error->message();
  }
  EXPECT_EQ(ParseDuration("5y").error->message(),
            "invalid duration \"5y\": unknown unit \"y\"; expected a number with a unit ms, s, "
            "m, h or d (90s, 5m, 1h30m)");
}

TEST(ParseSince, DateTimeInUtcOrADurationBack) {
  constexpr int64_t kNow = 1700000000;
  struct Case {
    const char* text;
    uint64_t epoch;
  } cases[] = {
      {"2023-11-05 06:00:00", 1699164000},
      {"2023-11-05 6:00:00", 1699164000},
      {"1969-12-31 23:59:59", 0},  // before the first instant an event can carry
      {"90m", kNow - 5400},
      {"0", kNow},
      {"366d", kNow - 366 * 86400},
  };
  for (const Case& c : cases) {
    auto since = ParseSince(c.text, kNow);
    ASSERT_TRUE(since.ok()) << c.text << ": " << since.error->message();
    EXPECT_EQ(since.value, c.epoch) << c.text;
  }
  // An hour back from second 100 would be negative, so the result stops at 0 instead of wrapping
  // round.
  EXPECT_EQ(ParseSince("1h", 100).value, 0u);  // not before 1970
  for (const char* bad : {"2023-02-29 00:00:00", "2023-11-05", "yesterday", "-1h", ""}) {
    auto since = ParseSince(bad, kNow);
    ASSERT_FALSE(since.ok()) << bad;
    EXPECT_NE(since.error->message().find(", or a UTC date-time \"yyyy-MM-dd hh:mm:ss\""),
              std::string::npos)
        << since.error->message();
  }
}

// Rounding comes before the split into units, so 59.6 carries over to 1m00s. Whatever lies below
// the second unit is dropped, as the 59 seconds after 2d03h are.
TEST(DurationText, TwoLargestUnits) {
  EXPECT_EQ(DurationText(0), "0s");
  EXPECT_EQ(DurationText(42.4), "42s");
  EXPECT_EQ(DurationText(59.6), "1m00s");
  EXPECT_EQ(DurationText(185), "3m05s");
  EXPECT_EQ(DurationText(3720), "1h02m");
  EXPECT_EQ(DurationText(2 * 86400 + 3 * 3600 + 59), "2d03h");
  EXPECT_EQ(DurationText(-1), "?");
  EXPECT_EQ(DurationText(std::nan("")), "?");
  EXPECT_EQ(DurationText(1e300), "?");
}

}  // namespace
}  // namespace tolvamon
