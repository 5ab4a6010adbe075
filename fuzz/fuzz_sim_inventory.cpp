// libFuzzer target for the simulated daemon's inventory lines (capacities, NUMA nodes, slots,
// in-use reasons and staged SMART values). Besides crashes and sanitizer reports it checks that
// an accepted line keeps its promises: SMART values within a byte, a capacity parsed back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "inventory.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckByte(const std::optional<uint32_t>& v) { Check(!v || *v <= 255); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t pos = 0; pos <= text.size();) {
    size_t nl = text.find('\n', pos);
    const std::string line = text.substr(pos, nl == std::string::npos ? nl : nl - pos);
    sim::InventoryLine parsed;
    if (sim::ParseInventoryLine(line, &parsed).empty()) {
      CheckByte(parsed.smart.critical_warning);
      CheckByte(parsed.smart.temperature);
      CheckByte(parsed.smart.available_spare);
      CheckByte(parsed.smart.percent_used);
    }
    uint64_t bytes = 0;
    if (sim::ParseBytes(line, &bytes)) {
      uint64_t again = 0;
      Check(sim::ParseBytes(std::to_string(bytes), &again) && again == bytes);
    }
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return 0;
}
