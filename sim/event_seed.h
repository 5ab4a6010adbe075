// Synthetic history for demonstrations and benchmarks: a log of many events of every type the
// daemon emits, as a year of an array's life would leave them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "event_log.h"

namespace sim {

// Appends `count` events spread over the year before `now` (oldest first, a few sharing their
// second): every event type in turn with varied severities, older message versions now and then,
// and named values that fill their templates. The same count always gives the same events
// relative to `now`.
void SeedEvents(EventLog* log, size_t count, int64_t now);

}  // namespace sim
