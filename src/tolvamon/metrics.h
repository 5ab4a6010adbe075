// The arrays as Prometheus metrics: states of drive groups, virtual drives and drives as
// state sets, progress, capacities, SMART temperatures, wear and counters, the consistency-check
// schedule, event counts by severity, the overall health, and whether and when tolvamon could
// read the daemon. The families are those of the table in metric_table.h.
#pragma once

#include <string>
#include <vector>

#include "tolvamon/health.h"
#include "tolvamon/metric_table.h"
#include "tolvamon/prometheus.h"
#include "tolvamon/snapshot.h"

namespace tolvamon {

// The metric families of one collection. Without a snapshot (the daemon could not be read) only
// the collection's families are given: tolvamon_collect_success 0, its duration and time, the
// build info and tolva_health_status 3 (UNKNOWN), so that an alert on a vanished series cannot be
// mistaken for a healthy array.
std::vector<MetricFamily> BuildMetrics(const Snapshot* s, const Health* health,
                                       const CollectFacts& collect);

// The families as `tolvamon metrics --help` lists them, a line each ending in a line feed:
// "  <name>{<labels>}", and what a few are, in a column beside. They are listed by what they
// describe: the collection, drive groups (with their work and consistency checks), virtual
// drives, physical drives, then the event log and the consistency-check task; within each, in
// the order they are written.
std::string MetricsListing();

// A label value of a drive's identity: blanks at the ends dropped, runs of blanks inside (NQNs
// carry the fixed-width model) squeezed to one.
std::string SqueezeBlanks(const std::string& s);

}  // namespace tolvamon
