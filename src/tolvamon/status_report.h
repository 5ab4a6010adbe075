// The report of `status`: its text screen (or, with -x, the problems alone) and its JSON
// document, from one judged snapshot.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tolvamon/activity.h"
#include "tolvamon/health.h"
#include "tolvamon/snapshot.h"

namespace tolvamon {

// "all drive groups and drives are healthy": what -x prints when nothing is wrong.
inline constexpr const char* kAllHealthy = "all drive groups and drives are healthy";

struct StatusInput {
  std::optional<Snapshot> snapshot;  // none when the daemon could not be read
  std::string error;                 // why not
  std::vector<Progress> progress;
  HealthOptions options;
  bool problems_only = false;
  int event_count = 0;                   // latest events shown
  std::vector<std::string> event_lines;  // the snapshot's events, rendered, in the same order
};

// Judges the input and writes its report in the output format; returns the health level, which
// is the exit status.
Level PrintStatus(std::ostream& out, const StatusInput& in);

}  // namespace tolvamon
