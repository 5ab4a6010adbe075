// What is wrong with the arrays, judged from a snapshot: each drive group, each physical drive
// with its SMART log, the hotspares of redundant groups and the consistency checks give findings
// with a level, and the gravest finding sets the health of the whole. What is worth knowing but
// wrong with nothing (a redundant group without a spare, by default) is a note.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tolvamon/activity.h"
#include "tolvamon/level.h"
#include "tolvamon/snapshot.h"

namespace tolvamon {

// Degrees Celsius: the warning composite temperature most NVMe drives report (70 °C).
inline constexpr uint32_t kTemperatureLimit = 70;
// Percent of the rated life used beyond which a drive is a WARNING.
inline constexpr uint32_t kLifeUsedLimit = 90;
// Critical-warning bits of the NVMe SMART log that put data at risk: spare below its threshold
// (bit 0), reliability degraded (bit 2), read-only (bit 3), volatile memory backup failed
// (bit 4). Bit 1, a temperature beyond a threshold, is a WARNING.
inline constexpr uint32_t kCriticalWarningBits = 0x1d;
inline constexpr uint32_t kTemperatureWarningBit = 0x02;

struct HealthOptions {
  // A redundant group without a usable hotspare is a WARNING instead of a note.
  bool require_spare = false;
  // The level of a group that has lost its redundancy (DEGRADED): CRITICAL unless a site chooses
  // WARNING.
  Level degraded = Level::kCritical;
  // A drive warmer than this (degrees Celsius) is a WARNING.
  uint32_t temperature_limit = kTemperatureLimit;
};

struct Finding {
  Level level = Level::kOk;
  std::string object;  // "DG0", "PD3"
  std::string message;
};

struct Health {
  Level level = Level::kOk;
  std::vector<Finding> findings;  // gravest first; drive groups before drives within a level
  std::vector<Finding> notes;     // level OK: worth knowing, wrong with nothing
  std::map<int32_t, Level> dg_level;
  std::map<uint32_t, Level> pd_level;
  // The usable hotspares of each redundant group that can still take one, by PD ID.
  std::map<int32_t, std::vector<uint32_t>> spares;
};

// Levels by state. Drive groups: OPTIMAL and INIT are OK; PARTIALLY_DEGRADED (a RAID6 group that
// lost one drive and still has redundancy), RECOVERY (rebuilding toward redundancy) and RESYNC
// are WARNING; DEGRADED (no redundancy left: one drive lost from RAID1, RAID10 or RAID5, two from
// RAID6) is `degraded`; FAILED, OFFLINE and RESCUE are CRITICAL; anything else is UNKNOWN.
// Drives: ONLINE, HOTSPARE, UNCONFIGURED_GOOD and REBUILD are OK (a rebuild is judged with its
// group); OFFLINE, FAILED and UNCONFIGURED_BAD are WARNING; MISSING is CRITICAL; anything else is
// UNKNOWN.
Level DriveGroupLevel(int state, Level degraded = Level::kCritical);
Level PhysicalDriveLevel(int state);

// What a drive's SMART log says of its health: CRITICAL for a critical-warning bit that puts data
// at risk, WARNING for heat or wear, with the reason ("spare below threshold, read-only"); OK and
// "" when nothing is wrong.
struct DriveHealth {
  Level level = Level::kOk;
  std::string reason;
};
DriveHealth SmartHealth(const tvapi::NVMeSMARTLog& log, uint32_t temperature_limit);

// Whether a group of this mode survives the loss of a member (all but RAID0).
bool IsRedundant(int mode);

// Judges the snapshot; `progress` gives the rates and times of the running work, when known.
Health Evaluate(const Snapshot& s, const std::vector<Progress>& progress,
                const HealthOptions& options);

}  // namespace tolvamon
