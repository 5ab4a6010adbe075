// The arrays as Prometheus metrics: states of drive groups, virtual drives and drives as
// state sets, progress, capacities, SMART temperatures, wear and counters, the consistency-check
// schedule, event counts by severity, the overall health, and whether and when tolvamon could
// read the daemon.
#pragma once

#include <vector>

#include "tolvamon/health.h"
#include "tolvamon/prometheus.h"
#include "tolvamon/snapshot.h"

namespace tolvamon {

// One reading of the daemon by tolvamon.
struct CollectFacts {
  double seconds = 0;    // how long it took
  int64_t epoch = 0;     // when it was made
  std::string tolvamon;  // tolvamon's version
};

// The metric families of one collection. Without a snapshot (the daemon could not be read) only
// tolvamon_collect_success 0, its duration and time, the build info and tolva_health_status 3
// (UNKNOWN) are given, so that an alert on a vanished series cannot be mistaken for a healthy
// array.
std::vector<MetricFamily> BuildMetrics(const Snapshot* s, const Health* health,
                                       const CollectFacts& collect);

// A label value of a drive's identity: blanks at the ends dropped, runs of blanks inside (NQNs
// carry the fixed-width model) squeezed to one.
std::string SqueezeBlanks(const std::string& s);

}  // namespace tolvamon
