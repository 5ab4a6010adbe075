// What tolvamon knows of the arrays at one moment: the daemon's drive groups, physical drives,
// hotspare roles, SMART logs, the consistency-check task and recent events, gathered under short
// deadlines so that a hung daemon is noticed in seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "tolvaapi.pb.h"
#include "tvapi/client.h"

namespace tolvamon {

// Deadline of each daemon call tolvamon makes (the dial and the ping keep their own).
inline constexpr std::chrono::seconds kCallTimeout{4};

// Which drive groups a hotspare stands by for.
struct SpareRole {
  bool global = false;       // every drive group
  std::vector<int32_t> dgs;  // these drive groups (dedicated)
};

// Reads the "hotspare" attribute of a described PD: "global", "none", or DG IDs joined by commas
// ("0,2"). A PD in the HOTSPARE state without a readable role is taken as a global spare: it
// stands by for someone, and treating it as nobody's would raise alarms about a spare that is
// there. nullopt: not a spare.
std::optional<SpareRole> ParseSpareRole(const tvapi::PhysicalDriveInfo& pd);

struct Snapshot {
  std::chrono::steady_clock::time_point taken;
  int64_t epoch = 0;  // wall-clock seconds when taken
  std::vector<tvapi::DriveGroupAbstract> dgs;
  std::vector<tvapi::PhysicalDriveAbstract> pds;
  std::map<uint32_t, SpareRole> spares;           // hotspare PDs by ID
  std::map<uint32_t, tvapi::NVMeSMARTLog> smart;  // SMART logs by PD ID (when asked for)
  std::optional<tvapi::CCDescribeReply> cc;
  std::vector<tvapi::VirtualDriveAbstract> vds;  // by DG ID, then VD ID (when asked for)
  std::string daemon_version;                    // (when asked for)
  std::vector<tvapi::EventInfo> events;          // ascending by epoch, then ID (when asked for)
};

struct CollectOptions {
  bool spares = true;  // describe hotspare PDs for their roles
  bool smart = false;  // describe every PD for its SMART log (implies the roles)
  bool cc = true;
  bool vds = false;
  bool version = false;
  bool events = false;
  uint64_t events_since = 0;  // epoch seconds
  tvapi::EventSeverity events_severity = tvapi::EVS_ALL;
  std::chrono::milliseconds call_timeout = kCallTimeout;  // the deadline of each call
};

// The daemon's answer to the ping, as tolvactl checks it; otherwise an error that names the
// address tried: "TOLVA service is not running: nothing answers at localhost:50056".
// The ping's deadline is tolvactl's, or `ping_timeout`.
base::MaybeError CheckDaemon(tvapi::Client& api);
base::MaybeError CheckDaemon(tvapi::Client& api, std::chrono::milliseconds ping_timeout);

// Gathers a snapshot through `api`. A failed call fails the whole snapshot with "<what>: <message>"
// and the call's status code; a PD that disappears between the listing and its description is left
// out.
base::Result<Snapshot> Collect(tvapi::Client& api, const CollectOptions& options);

// Whether a failed call means the daemon is gone or going (so the connection is worth
// re-dialling): unavailable, too late, or cancelled by the daemon's shutdown.
bool IsConnectionLoss(const base::Error& err);

}  // namespace tolvamon
