// Inspection of MD arrays (through `mdadm` and sysfs) and the states of imported drives, drive
// groups and virtual drives. Every call looks afresh; nothing is cached.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "tolvaapi.pb.h"

namespace mdutil {

// Array states (MD::State).
inline constexpr std::string_view kMDOffline = "OFFLINE";
inline constexpr std::string_view kMDOptimal = "OPTIMAL";
inline constexpr std::string_view kMDDegraded = "DEGRADED";
inline constexpr std::string_view kMDRebuildPending = "REBUILD (pending)";
inline constexpr std::string_view kMDRebuild = "REBUILD";

// Member states that are not the kernel's own words (MD::DeviceState).
inline constexpr std::string_view kMemberRebuild = "rebuild";

// Drive states (GetPDState).
inline constexpr std::string_view kPDOnline = "ONLINE";
inline constexpr std::string_view kPDRebuild = "REBUILD";
inline constexpr std::string_view kPDHotspare = "HOTSPARE";
inline constexpr std::string_view kPDFailed = "FAILED";
inline constexpr std::string_view kPDOffline = "OFFLINE";
inline constexpr std::string_view kPDMissing = "MISSING";
inline constexpr std::string_view kPDUnknown = "UNKNOWN";

// Drive group states (GetDGState).
inline constexpr std::string_view kDGOptimal = "OPTIMAL";
inline constexpr std::string_view kDGDegraded = "DEGRADED";
inline constexpr std::string_view kDGRebuild = "REBUILD";
inline constexpr std::string_view kDGOffline = "OFFLINE";

// The state of one array.
struct MD {
  std::string Name;      // MD_NAME of the mdadm report
  std::string Metadata;  // MD_METADATA
  std::string UUID;      // MD_UUID
  std::string Level;     // MD_LEVEL
  std::string State;     // one of the array states above
  int NrDevices = 0;     // MD_DEVICES: the number of member slots
  // Member device path per slot; empty text for a slot without a member.
  std::map<uint32_t, std::string> Devices;
  // Member state text (the kernel's state file, "" when unreadable, or "rebuild" while the
  // member recovers), keyed by the member's whole-device path (/dev/nvme2n1 for /dev/nvme2n1p3).
  std::map<std::string, std::string> DeviceState;
  uint64_t Capacity = 0;  // bytes
  double SyncStatus = 0;  // rebuild progress in percent; set in the REBUILD state only
  uint64_t SyncPos = 0;   // sectors rebuilt; set in the REBUILD state only
};

// Slots beyond this many are not looked at; MD superblocks hold far fewer members.
inline constexpr int kMaxMDSlots = 4096;

// "KEY=VALUE" lines (as `mdadm --detail -Y` prints them) as a map. Each line is split at its
// first "="; keys and values are kept untrimmed; a later line wins; lines without "=" are skipped.
std::map<std::string, std::string> parseKeyValuePair(const std::string& text);

// The array at `device_path` (such as /dev/md127): `mdadm --misc --query --detail -Y` (found
// through PATH, run without a shell) for its identity, sysfs for its members, state and size.
// Errors: "failed to get MD info" (mdadm could not run or failed, or the path names no array
// device), "failed to get MD size" (size file unreadable).
base::Result<MD> GetMDInfo(const std::string& device_path);

// The array whose /dev/disk/by-id/md-uuid-<uuid> link exists. Error: "failed to get MD id" when
// the link cannot be read (or `uuid` cannot name one); otherwise those of GetMDInfo.
base::Result<MD> GetMDInfoByUUID(const std::string& uuid);

// The state of an imported drive with subsystem NQN `nqn`, judged over the arrays of `group` (null
// for a drive in no group): MISSING when its namespace or an array cannot be found, else the first
// member state that is not ONLINE, else ONLINE.
std::string GetPDState(const tvapi::MDDriveGroup* group, const std::string& nqn);

// The state of an imported group from its drives' states: REBUILD when any drive rebuilds, else
// OPTIMAL with no drive offline (or no drives), DEGRADED with some, OFFLINE with all.
std::string GetDGState(const tvapi::MDDriveGroup& group);

// The state an MD virtual drive is shown with: the array's state, with the progress written in
// for REBUILD ("REBUILD (42.50%)"); OFFLINE when the array cannot be inspected.
std::string GetMDVDState(const std::string& md_uuid);

// The device path of an MD virtual drive: "/dev/" and the last element of the by-id link's target
// (../../md127 gives /dev/md127); empty when the link cannot be read.
std::string GetMDVDDevicePath(const std::string& md_uuid);

}  // namespace mdutil
