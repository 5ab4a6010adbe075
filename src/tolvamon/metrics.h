// The arrays as Prometheus metrics: states of drive groups and drives as labelled gauges,
// progress, capacities, SMART temperatures and wear, event counts by severity, the overall health
// and whether the daemon could be read at all.
#pragma once

#include <vector>

#include "tolvamon/health.h"
#include "tolvamon/prometheus.h"
#include "tolvamon/snapshot.h"

namespace tolvamon {

// The metric families of one scrape. Without a snapshot (the daemon could not be read) only
// tolva_scrape_success 0, the duration and tolva_health_status 3 (UNKNOWN) are given, so that an
// alert on a vanished series cannot be mistaken for a healthy array.
std::vector<MetricFamily> BuildMetrics(const Snapshot* s, const Health* health,
                                       double scrape_seconds);

}  // namespace tolvamon
