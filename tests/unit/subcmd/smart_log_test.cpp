// The SMART health log of `describe physical_drive`, with counters the simulated daemon never
// reports (high halves of the 128-bit counters).
#include <gtest/gtest.h>

#include "subcmd/describe/describe_physical_drive.h"

namespace subcmd {
namespace {

// The number is high * 2^64 + low, and the low half is passed first.
TEST(ParseBigIntToString, DecimalOfTheWhole128BitNumber) {
  // low = 0 with high = 1 is 2^64, or 18446744073709551616, one more than the row before it, so
  // the step across the halves is covered. Both halves full give 2^128 - 1, the largest value,
  // with 39 digits.
  const struct {
    uint64_t low, high;
    const char* want;
  } cases[] = {
      {0, 0, "0"},
      {7, 0, "7"},
      {UINT64_MAX, 0, "18446744073709551615"},
      {0, 1, "18446744073709551616"},
      {1, 1, "18446744073709551617"},
      {UINT64_MAX, UINT64_MAX, "340282366920938463463374607431768211455"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseBigIntToString(c.low, c.high), c.want);
}

TEST(ParseSMARTLog, TwentyTwoEntriesInOrder) {
  // Fields not set here keep the protobuf default of zero and must still be listed, as "0".
  tvapi::NVMeSMARTLog log;
  log.set_critical_warning(4);
  // 35 + 273 = 308, the Kelvin figure expected in the same entry.
  log.set_temperature(35);
  log.set_available_spare(100);
  log.set_spare_thresh(10);
  log.set_percent_used(3);
  // The low half stays 0, so the entry must show 2^64; a reader that dropped the high half would
  // show 0.
  log.set_data_units_read_high(1);
  log.set_power_on_hours_low(12345);
  // The largest 32-bit unsigned value; treated as signed it would print as -1.
  log.set_thermal_temperature_2_total_time(4294967295u);
  std::vector<KeyValue> got = parseSMARTLog(log);
  const std::pair<const char*, const char*> want[] = {
      {"Critical Warning", "4"},
      {"Composite Temperature", "35°C (308 Kelvin)"},
      {"Available Spare", "100%"},
      {"Available Spare Threshold", "10%"},
      {"Percentage Used", "3%"},
      {"Endurance Group Critical Warning Summary", "0"},
      {"Data Units Read", "18446744073709551616"},
      {"Data Units Written", "0"},
      {"Host Read Commands", "0"},
      {"Host Write Commands", "0"},
      {"Controller Busy Time", "0"},
      {"Power Cycles", "0"},
      {"Power On Hours", "12345"},
      {"Unsafe Shutdown", "0"},
      {"Media and Data Integrity Errors", "0"},
      {"Number of Error Information Log Entries", "0"},
      {"Warning Composite Temperature Time", "0"},
      {"Critical Composite Temperature Time", "0"},
      {"Thermal Management T1 Transition Count", "0"},
      {"Thermal Management T2 Transition Count", "0"},
      {"Thermal Management T1 Total Time", "0"},
      {"Thermal Management T2 Total Time", "4294967295"},
  };
  // ASSERT ends the test on a wrong size, so the loop never indexes past the end of want.
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    // Entries are compared by position, so a changed order fails even when all the names are
    // there.
    EXPECT_EQ(got[i].K, want[i].first) << i;
    EXPECT_EQ(got[i].V, want[i].second) << i;
  }
}

}  // namespace
}  // namespace subcmd
