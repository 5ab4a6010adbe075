/*
 * Tests drive groups from creation to deletion: refusals, capacity, initialization, the loss and
 * rebuild of members, and the rescue of a failed group. Groups are built on PDs from MakePds, then
 * moved from state to state by edits, which act at once, and by Run, which lets timed work such as
 * initialization and rebuilds advance. Force clean skips initialization where a test needs an
 * optimal group from the start.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "raid_math.h"

namespace sim::testing {
namespace {

using DgTest = ModelTest;

TEST_F(DgTest, CreateRefusals) {
  auto ids = MakePds({0, 1, 2, 3, 4, 5});
  ASSERT_TRUE(EditPd(ids[5], "hotspare", "global").ok());
  int first = -1;
  ASSERT_TRUE(MakeDg(tvapi::DGM_RAID1, {0, 1}, &first).ok());
  struct Case {
    tvapi::DriveGroupMode mode;
    std::vector<int> pds;
    Code code;
  };
  // The member counts come first: two drives for RAID5, an odd three for RAID10, one for RAID6. An
  // unknown mode, a PD named twice, a PD that does not exist and two PDs already taken follow.
  const Case cases[] = {
      {tvapi::DGM_RAID5, {2, 3}, Code::kInvalidArgument},
      {tvapi::DGM_RAID10, {2, 3, 4}, Code::kInvalidArgument},
      {tvapi::DGM_RAID6, {2}, Code::kInvalidArgument},
      {tvapi::DGM_UNKNOWN, {2, 3}, Code::kInvalidArgument},
      {tvapi::DGM_RAID1, {2, 2}, Code::kInvalidArgument},
      {tvapi::DGM_RAID1, {2, 9}, Code::kNotFound},
      {tvapi::DGM_RAID1, {2, 0}, Code::kFailedPrecondition},  // in DG0
      {tvapi::DGM_RAID1, {2, 5}, Code::kFailedPrecondition},  // a hotspare
  };
  for (const Case& c : cases) {
    Status st = MakeDg(c.mode, c.pds, nullptr);
    EXPECT_EQ(st.code, c.code) << ModeName(c.mode) << ": " << st.message;
  }
  // Refused creations leave no partial group behind; only the first one is there.
  EXPECT_EQ(model_.dgs().size(), 1u);
}

TEST_F(DgTest, CapacityFollowsTheSmallestMember) {
  // PD6 is a 3.84 TB drive among 1.92 TB ones.
  auto ids = MakePds({0, 1, 6});
  int dg = -1;
  ASSERT_TRUE(MakeDg(tvapi::DGM_RAID5, ids, &dg, tvapi::DGIT_FORCE_CLEAN).ok());
  uint64_t member = MemberBlocks(1920383410176ull);
  tvapi::DriveGroupDescribeRequest req;
  req.set_dg_id(dg);
  tvapi::DriveGroupDescribeReply rep;
  ASSERT_TRUE(model_.DgDescribe(req, &rep).ok());
  // RAID5 gives one member's worth of space to parity, so (3 - 1) times the smallest member
  // remains and the large drive's extra space goes unused. With no VDs yet, free equals total.
  EXPECT_EQ(rep.drive_group().block_num(), 2 * member);
  EXPECT_EQ(rep.drive_group().free_block_num(), 2 * member);
  EXPECT_EQ(rep.drive_group().state(), tvapi::DGS_OPTIMAL);  // force clean skips init
}

TEST_F(DgTest, InitModesAndProgressWithTime) {
  struct Case {
    tvapi::DriveGroupMode mode;
    tvapi::DriveGroupInitType init;
    tvapi::DriveGroupState at_start;
  };
  // RAID0 has no redundancy to bring into line, so by default it starts optimal, but a foreground
  // initialization can still be asked for.
  const Case cases[] = {
      {tvapi::DGM_RAID0, tvapi::DGIT_DEFAULT, tvapi::DGS_OPTIMAL},
      {tvapi::DGM_RAID0, tvapi::DGIT_FOREGROUND, tvapi::DGS_INIT},
      {tvapi::DGM_RAID1, tvapi::DGIT_DEFAULT, tvapi::DGS_INIT},
      {tvapi::DGM_RAID5, tvapi::DGIT_BACKGROUND, tvapi::DGS_INIT},
      {tvapi::DGM_RAID5, tvapi::DGIT_FORCE_CLEAN, tvapi::DGS_OPTIMAL},
  };
  auto ids = MakePds({0, 1, 2, 3, 4, 5});
  for (const Case& c : cases) {
    std::vector<int> members =
        c.mode == tvapi::DGM_RAID5 ? std::vector<int>{0, 1, 2} : std::vector<int>{0, 1};
    int dg = -1;
    ASSERT_TRUE(MakeDg(c.mode, members, &dg, c.init).ok());
    EXPECT_EQ(DgState(dg), c.at_start) << ModeName(c.mode) << " init " << c.init;
    // Half-way, positions report progress as current over end.
    Run(500);
    tvapi::DriveGroupListRequest lr;
    lr.set_all(true);
    tvapi::DriveGroupListReply lrep;
    ASSERT_TRUE(model_.DgList(lr, &lrep).ok());
    if (c.at_start == tvapi::DGS_INIT) {
      // Index 0 is the group under test, because each earlier one was deleted at the end of its
      // case.
      const auto& a = lrep.drive_groups(0);
      EXPECT_GT(a.sync_cur_pos(), 0u);
      EXPECT_LT(a.sync_cur_pos(), a.sync_end_pos());
    }
    // Together with the 500 seconds above this makes 5000, enough for the slowest case to finish.
    Run(4500);
    EXPECT_EQ(DgState(dg), tvapi::DGS_OPTIMAL) << ModeName(c.mode) << " init " << c.init;
    tvapi::DriveGroupDeleteRequest del;
    del.add_dg_ids(static_cast<uint32_t>(dg));
    tvapi::DriveGroupDeleteReply drep;
    ASSERT_TRUE(model_.DgDelete(del, &drep).ok());
    // DgDelete can return ok and still list groups it did not delete, so the list is checked too.
    // The next case needs these PDs free.
    ASSERT_EQ(drep.failed_dgs_size(), 0);
  }
  EXPECT_TRUE(HasEvent(kEvDgInitDone));
}

TEST_F(DgTest, BadMemberIsRebuiltOntoAHotspare) {
  auto ids = MakePds({0, 1, 2, 3});
  int dg = -1;
  ASSERT_TRUE(MakeDg(tvapi::DGM_RAID5, {0, 1, 2}, &dg, tvapi::DGIT_FORCE_CLEAN).ok());
  // A group ID as the value dedicates the spare to that group, where "global" names none.
  ASSERT_TRUE(EditPd(3, "hotspare", std::to_string(dg)).ok());
  EXPECT_EQ(PdState(3), tvapi::PDS_HOTSPARE);
  ASSERT_TRUE(EditPd(1, "marker", "bad").ok());
  EXPECT_EQ(PdState(1), tvapi::PDS_UNCONFIGURED_BAD);
  EXPECT_EQ(PdState(3), tvapi::PDS_REBUILD);
  EXPECT_EQ(DgState(dg), tvapi::DGS_RECOVERY);
  // The spare takes over slot 1 from the bad PD, so the order of the slots is kept. No time has
  // passed: the edit itself started the rebuild.
  EXPECT_EQ(model_.dgs().at(dg).slots, (std::vector<int>{0, 3, 2}));
  EXPECT_EQ(model_.RebuildingDg(), dg);
  // 7153 / 4 is about 1788 seconds, which fits into the run below; at normal speed the rebuild
  // would still be going on.
  ASSERT_TRUE(EditDg(dg, "rebuild_speed", "high").ok());
  Run(2000);  // 7153 s at normal speed, a quarter of that at high
  EXPECT_EQ(PdState(3), tvapi::PDS_ONLINE);
  EXPECT_EQ(DgState(dg), tvapi::DGS_OPTIMAL);
  EXPECT_TRUE(HasEvent(kEvRebuildDone));
  EXPECT_TRUE(HasEvent(kEvDgStateChanged));
}

TEST_F(DgTest, OfflineAndOnlineMarkers) {
  auto ids = MakePds({0, 1, 2, 3});
  int dg = -1;
  ASSERT_TRUE(MakeDg(tvapi::DGM_RAID6, ids, &dg, tvapi::DGIT_FORCE_CLEAN).ok());
  // RAID6 stands the loss of two members, so the first leaves it partially degraded and the second
  // degraded. Taking a third offline is refused, as the group would fail.
  ASSERT_TRUE(EditPd(0, "marker", "offline").ok());
  EXPECT_EQ(DgState(dg), tvapi::DGS_PARTIALLY_DEGRADED);
  ASSERT_TRUE(EditPd(1, "marker", "offline").ok());
  EXPECT_EQ(DgState(dg), tvapi::DGS_DEGRADED);
  EXPECT_EQ(EditPd(2, "marker", "offline").code, Code::kFailedPrecondition);
  // A PD that comes back is rebuilt before it counts as online, and the group shows recovery even
  // though PD 1 is still offline.
  ASSERT_TRUE(EditPd(0, "marker", "online").ok());
  EXPECT_EQ(PdState(0), tvapi::PDS_REBUILD);
  EXPECT_EQ(DgState(dg), tvapi::DGS_RECOVERY);
}

TEST_F(DgTest, FailedGroupRescueAndForcedOnline) {
  auto ids = MakePds({0, 1, 2});
  int dg = -1;
  ASSERT_TRUE(MakeDg(tvapi::DGM_RAID5, ids, &dg, tvapi::DGIT_FORCE_CLEAN).ok());
  // Both ways out of a failure are refused while the group is healthy.
  EXPECT_EQ(EditDg(dg, "rescue_mode", "on").code, Code::kFailedPrecondition);
  EXPECT_EQ(EditDg(dg, "marker", "forced_online").code, Code::kFailedPrecondition);
  ASSERT_TRUE(EditPd(0, "marker", "bad").ok());
  // RAID5 stands one loss and there is no hotspare, so this second one fails the group. The bad
  // marker is accepted all the same, unlike an offline marker that would go too far.
  ASSERT_TRUE(EditPd(1, "marker", "bad").ok());
  EXPECT_EQ(DgState(dg), tvapi::DGS_FAILED);
  ASSERT_TRUE(EditDg(dg, "rescue_mode", "on").ok());
  EXPECT_EQ(DgState(dg), tvapi::DGS_RESCUE);
  tvapi::DriveGroupDescribeRequest req;
  req.set_dg_id(dg);
  tvapi::DriveGroupDescribeReply rep;
  ASSERT_TRUE(model_.DgDescribe(req, &rep).ok());
  EXPECT_TRUE(rep.drive_group().is_rescue_mode_enabled());
  ASSERT_TRUE(EditDg(dg, "marker", "forced_online").ok());
  // Forcing the group online does not make it optimal at once; it resyncs first, which the run
  // below gives time for.
  EXPECT_EQ(DgState(dg), tvapi::DGS_RESYNC);
  Run(8000, 20);
  EXPECT_EQ(DgState(dg), tvapi::DGS_OPTIMAL);
  EXPECT_EQ(EditDg(dg, "colour", "red").code, Code::kInvalidArgument);
  EXPECT_EQ(EditDg(3, "locating", "start").code, Code::kNotFound);
}

TEST_F(DgTest, DeleteKeepsGroupsWithVds) {
  auto ids = MakePds({0, 1});
  int dg = -1;
  ASSERT_TRUE(MakeDg(tvapi::DGM_RAID1, ids, &dg, tvapi::DGIT_FORCE_CLEAN).ok());
  tvapi::VirtualDriveCreateRequest vreq;
  vreq.set_dg_id(dg);
  vreq.set_all_size(true);
  tvapi::VirtualDriveCreateReply vrep;
  ASSERT_TRUE(model_.VdCreate(vreq, &vrep).ok());
  tvapi::DriveGroupDeleteRequest del;
  del.add_dg_ids(static_cast<uint32_t>(dg));
  del.add_dg_ids(3);
  tvapi::DriveGroupDeleteReply drep;
  ASSERT_TRUE(model_.DgDelete(del, &drep).ok());
  // The call succeeds although neither group was deleted. Failures are listed in request order,
  // each with its own code: first the group that holds a VD, then DG 3, which does not exist.
  ASSERT_EQ(drep.failed_dgs_size(), 2);
  EXPECT_EQ(drep.failed_dgs(0).code(), 9u);
  EXPECT_EQ(drep.failed_dgs(1).code(), 5u);
}

}  // namespace
}  // namespace sim::testing
