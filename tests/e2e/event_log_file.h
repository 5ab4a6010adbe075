// The simulated daemon's event log, written before it starts, with events of known times, types,
// versions and named values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

struct Ev {
  uint64_t id, epoch;
  int severity;
  uint64_t type, version;
  std::map<std::string, std::string> keys;
};

// Writes `events` as the sandbox's daemon log (the daemon reads this encoding too: one
// EventListReply, with an entry without an epoch carrying the next ID).
void WriteLog(Sandbox& sb, const std::vector<Ev>& events);

}  // namespace e2e
