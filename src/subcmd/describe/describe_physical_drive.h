// The NVMe SMART health log as `describe physical_drive` shows it.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "base/record.h"
#include "tolvaapi.pb.h"

namespace subcmd {

// One labelled value of the health log.
struct KeyValue {
  std::string K;
  std::string V;

  static constexpr auto Fields() {
    return std::tuple{base::Field("Key", &KeyValue::K), base::Field("Value", &KeyValue::V)};
  }
};

// The decimal digits of high × 2^64 + low: no separators, no leading zeros, "0" for zero.
std::string parseBigIntToString(uint64_t low, uint64_t high);

// The 22 entries of the log, always in the same order: warnings, temperature (°C and Kelvin),
// spare and wear percentages, the 128-bit counters as raw counts, and the thermal counters.
std::vector<KeyValue> parseSMARTLog(const tvapi::NVMeSMARTLog& log);

}  // namespace subcmd
