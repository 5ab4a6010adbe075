// What is wrong with the arrays, judged from a snapshot: each drive group, each physical drive,
// the hotspares of redundant groups and the consistency checks give findings with a level, and
// the gravest finding sets the health of the whole.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tolvamon/activity.h"
#include "tolvamon/level.h"
#include "tolvamon/snapshot.h"

namespace tolvamon {

struct HealthOptions {
  // Redundant groups without a usable hotspare are not a problem (arrays run without spares).
  bool ignore_spares = false;
};

struct Finding {
  Level level = Level::kOk;
  std::string object;  // "DG0", "PD3"
  std::string message;
};

struct Health {
  Level level = Level::kOk;
  std::vector<Finding> findings;  // gravest first; drive groups before drives within a level
  std::map<int32_t, Level> dg_level;
  std::map<uint32_t, Level> pd_level;
  // The usable hotspares of each redundant group that can still take one, by PD ID.
  std::map<int32_t, std::vector<uint32_t>> spares;
};

// Levels by state. Drive groups: OPTIMAL and INIT are OK; DEGRADED, PARTIALLY_DEGRADED, RECOVERY
// (rebuilding) and RESYNC are WARNING; FAILED, OFFLINE and RESCUE are CRITICAL; anything else is
// UNKNOWN. Drives: ONLINE, HOTSPARE, UNCONFIGURED_GOOD and REBUILD are OK (a rebuild is judged
// with its group); OFFLINE, FAILED and UNCONFIGURED_BAD are WARNING; MISSING is CRITICAL;
// anything else is UNKNOWN.
Level DriveGroupLevel(int state);
Level PhysicalDriveLevel(int state);

// Whether a group of this mode survives the loss of a member (all but RAID0).
bool IsRedundant(int mode);

// Judges the snapshot; `progress` gives the rates and times of the running work, when known.
Health Evaluate(const Snapshot& s, const std::vector<Progress>& progress,
                const HealthOptions& options);

}  // namespace tolvamon
