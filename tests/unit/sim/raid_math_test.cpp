/*
 * Checks the RAID arithmetic: which drive counts a mode accepts, how much a group holds, how much
 * of a member is usable, and which losses a group outlives. The functions get everything as
 * arguments and share no state, so the rows of each table are independent and can be reordered or
 * extended freely.
 */
#include "raid_math.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

// An empty string means the count is accepted; otherwise the text gives the reason.
TEST(RaidMathTest, DriveCountRules) {
  struct Case {
    tvapi::DriveGroupMode mode;
    int count;
    bool ok;
  };
  const Case cases[] = {
      {tvapi::DGM_RAID0, 1, true},    {tvapi::DGM_RAID1, 1, false},  {tvapi::DGM_RAID1, 2, true},
      {tvapi::DGM_RAID1, 3, true},    {tvapi::DGM_RAID10, 2, false}, {tvapi::DGM_RAID10, 4, true},
      {tvapi::DGM_RAID10, 5, false},  {tvapi::DGM_RAID10, 6, true},  {tvapi::DGM_RAID5, 2, false},
      {tvapi::DGM_RAID5, 3, true},    {tvapi::DGM_RAID6, 3, false},  {tvapi::DGM_RAID6, 4, true},
      {tvapi::DGM_UNKNOWN, 4, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckDriveCount(c.mode, c.count).empty(), c.ok)
        << ModeName(c.mode) << " with " << c.count;
  }
  // Five drives meet the minimum but cannot be paired; two, in the table above, are even but too
  // few.
  EXPECT_EQ(CheckDriveCount(tvapi::DGM_RAID10, 5),
            "RAID10 needs an even number of PDs, at least 4; got 5");
  EXPECT_EQ(CheckDriveCount(tvapi::DGM_RAID6, 3), "RAID6 needs at least 4 PD(s); got 3");
}

TEST(RaidMathTest, CapacityPerMode) {
  const uint64_t m = 1000;
  struct Case {
    tvapi::DriveGroupMode mode;
    int count;
    uint64_t blocks;
  };
  // Mirrors hold one member's worth however many copies there are. RAID10 holds half, RAID5 gives
  // up one member and RAID6 two, so six RAID6 drives hold 4 * m.
  const Case cases[] = {
      {tvapi::DGM_RAID0, 3, 3 * m},  {tvapi::DGM_RAID1, 2, m},      {tvapi::DGM_RAID1, 3, m},
      {tvapi::DGM_RAID10, 4, 2 * m}, {tvapi::DGM_RAID10, 6, 3 * m}, {tvapi::DGM_RAID5, 3, 2 * m},
      {tvapi::DGM_RAID5, 5, 4 * m},  {tvapi::DGM_RAID6, 4, 2 * m},  {tvapi::DGM_RAID6, 6, 4 * m},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GroupBlocks(c.mode, c.count, m), c.blocks) << ModeName(c.mode) << " x" << c.count;
  }
}

TEST(RaidMathTest, MemberBlocksLeaveTheRecordAreaAndWholeChunks) {
  // 64 MiB tail = 16384 blocks; chunks of 32 blocks.
  EXPECT_EQ(MemberBlocks(64ull << 20), 0u);
  // 31 blocks past the tail do not fill a chunk, so nothing is usable. In the next check 32 blocks
  // do, and the odd 4095 bytes are dropped.
  EXPECT_EQ(MemberBlocks((64ull << 20) + 31 * 4096), 0u);
  EXPECT_EQ(MemberBlocks((64ull << 20) + 32 * 4096 + 4095), 32u);
  // 1.92 TB: 468843606 blocks less 16384, rounded down to 32.
  EXPECT_EQ(MemberBlocks(1920383410176ull), (468843606ull - 16384) / 32 * 32);
}

TEST(RaidMathTest, SurvivesCountsMirrorPairsForRaid10) {
  struct Case {
    tvapi::DriveGroupMode mode;
    std::vector<bool> lost;
    bool survives;
  };
  // Entry i of lost is member i. RAID10 pairs neighbours, (0,1) and (2,3): losing 0 and 3 leaves a
  // copy in each pair, while losing 0 and 1 takes a whole pair.
  const Case cases[] = {
      {tvapi::DGM_RAID0, {false, true}, false},
      {tvapi::DGM_RAID1, {true, false, true}, true},
      {tvapi::DGM_RAID1, {true, true}, false},
      {tvapi::DGM_RAID5, {true, false, false}, true},
      {tvapi::DGM_RAID5, {true, true, false}, false},
      {tvapi::DGM_RAID6, {true, true, false, false}, true},
      {tvapi::DGM_RAID6, {true, true, true, false}, false},
      {tvapi::DGM_RAID10, {true, false, false, true}, true},
      {tvapi::DGM_RAID10, {true, true, false, false}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Survives(c.mode, c.lost), c.survives) << ModeName(c.mode);
  }
}

}  // namespace
}  // namespace sim
