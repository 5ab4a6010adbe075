// RAID arithmetic of drive groups. Space is counted in 4096-byte blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tolvaapi.pb.h"

namespace sim {

inline constexpr uint64_t kBlockSize = 4096;
inline constexpr uint64_t kSectorSize = 512;
// Each member keeps its last 64 MiB for the on-disk configuration record.
inline constexpr uint64_t kReservedTailBytes = 64ull << 20;
// Member space is used in whole stripe chunks of 128 KiB.
inline constexpr uint64_t kChunkBlocks = (128ull << 10) / kBlockSize;

// The mode word as the tool shows it: "RAID5".
std::string ModeName(tvapi::DriveGroupMode mode);

// Smallest member count of a mode (RAID0 1, RAID1 2, RAID10 4, RAID5 3, RAID6 4).
int MinDrives(tvapi::DriveGroupMode mode);

// Empty when `count` members are allowed for `mode`, else the reason ("RAID10 needs an even
// number of PDs, at least 4; got 5").
std::string CheckDriveCount(tvapi::DriveGroupMode mode, int count);

// Members whose loss a mode survives in the best case (RAID0 0, RAID1 n-1, RAID10 n/2, RAID5 1,
// RAID6 2). RAID10 survives only one lost member per mirror pair; see Survives.
int FaultTolerance(tvapi::DriveGroupMode mode, int count);

// Whether a group keeps its data with the members marked in `lost` (by slot) gone.
bool Survives(tvapi::DriveGroupMode mode, const std::vector<bool>& lost);

// Members that carry data rather than redundancy.
int DataDrives(tvapi::DriveGroupMode mode, int count);

// Usable blocks of one member of `bytes` bytes: the reserved tail removed, whole chunks only.
uint64_t MemberBlocks(uint64_t bytes);

// Capacity of a group whose members each give `member_blocks` blocks.
uint64_t GroupBlocks(tvapi::DriveGroupMode mode, int count, uint64_t member_blocks);

}  // namespace sim
