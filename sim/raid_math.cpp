/*
 * Turns a drive group's mode and member count into limits, loss tolerance and capacity, without
 * keeping any state. Capacity takes two steps: a member's byte size becomes usable blocks, which
 * are then multiplied by the number of data-carrying members. A mode outside the five known ones
 * gives 0 from the numeric switches, and CheckDriveCount relies on that to reject it.
 */
#include "raid_math.h"

#include "status.h"

namespace sim {

std::string ModeName(tvapi::DriveGroupMode mode) {
  switch (mode) {
    case tvapi::DGM_RAID0:
      return "RAID0";
    case tvapi::DGM_RAID1:
      return "RAID1";
    case tvapi::DGM_RAID10:
      return "RAID10";
    case tvapi::DGM_RAID5:
      return "RAID5";
    case tvapi::DGM_RAID6:
      return "RAID6";
    default:
      return Fmt("mode %d", static_cast<int>(mode));
  }
}

int MinDrives(tvapi::DriveGroupMode mode) {
  switch (mode) {
    case tvapi::DGM_RAID0:
      return 1;
    case tvapi::DGM_RAID1:
      return 2;
    case tvapi::DGM_RAID10:
      return 4;
    case tvapi::DGM_RAID5:
      return 3;
    case tvapi::DGM_RAID6:
      return 4;
    default:
      return 0;
  }
}

std::string CheckDriveCount(tvapi::DriveGroupMode mode, int count) {
  int min = MinDrives(mode);
  if (min == 0) return Fmt("unknown RAID mode %d", static_cast<int>(mode));
  // RAID10 has a second condition, so it is tested before the plain minimum: 2 and 5 are refused,
  // 4 and 6 pass.
  if (mode == tvapi::DGM_RAID10 && (count < min || count % 2 != 0)) {
    return Fmt("RAID10 needs an even number of PDs, at least 4; got %d", count);
  }
  if (count < min) {
    return Fmt("%s needs at least %d PD(s); got %d", ModeName(mode).c_str(), min, count);
  }
  return "";
}

int FaultTolerance(tvapi::DriveGroupMode mode, int count) {
  switch (mode) {
    case tvapi::DGM_RAID1:
      return count - 1;
    case tvapi::DGM_RAID10:
      return count / 2;
    case tvapi::DGM_RAID5:
      return 1;
    case tvapi::DGM_RAID6:
      return 2;
    default:
      return 0;
  }
}

bool Survives(tvapi::DriveGroupMode mode, const std::vector<bool>& lost) {
  int count = static_cast<int>(lost.size());
  int n = 0;
  for (bool l : lost) n += l ? 1 : 0;
  // A count cannot decide RAID10: of four members, losing slots 0 and 2 is survived, losing 0 and
  // 1 is not, though both lose two.
  if (mode == tvapi::DGM_RAID10) {
    // Slots 2k and 2k+1 mirror each other.
    for (int i = 0; i + 1 < count; i += 2) {
      if (lost[i] && lost[i + 1]) return false;
    }
    return true;
  }
  return n <= FaultTolerance(mode, count);
}

int DataDrives(tvapi::DriveGroupMode mode, int count) {
  switch (mode) {
    case tvapi::DGM_RAID0:
      return count;
    case tvapi::DGM_RAID1:
      return 1;
    case tvapi::DGM_RAID10:
      return count / 2;
    case tvapi::DGM_RAID5:
      return count - 1;
    case tvapi::DGM_RAID6:
      return count - 2;
    default:
      return 0;
  }
}

uint64_t MemberBlocks(uint64_t bytes) {
  uint64_t blocks = bytes / kBlockSize;
  uint64_t reserved = kReservedTailBytes / kBlockSize;
  // This also keeps the unsigned subtraction below from wrapping on members of 64 MiB or less.
  if (blocks <= reserved) return 0;
  blocks -= reserved;
  // A chunk is 32 blocks. A member of 25610 blocks less the 16384 reserved leaves 9226, which is
  // cut to 9216.
  return blocks - blocks % kChunkBlocks;
}

// The count must have passed CheckDriveCount: one RAID6 member would give -1 data drives, which
// the cast turns into a huge number.
uint64_t GroupBlocks(tvapi::DriveGroupMode mode, int count, uint64_t member_blocks) {
  return static_cast<uint64_t>(DataDrives(mode, count)) * member_blocks;
}

}  // namespace sim
