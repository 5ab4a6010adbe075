/*
 * Checks virtual drives on a RAID1 group of two drives: rounding of sizes, listing, export,
 * deletion, and the group states that hold creation back. The group is built before each test with
 * a forced clean start, so drives can be created at once without letting time pass. Requests to
 * create go through one helper that returns the model's status, which lets the tests compare
 * refusal codes directly.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "raid_math.h"

namespace sim::testing {
namespace {

class VdTest : public ModelTest {
 protected:
  void SetUp() override {
    MakePds({0, 1});
    // A fatal failure here keeps the test body from running, so the tests can rely on dg_ being a
    // real group.
    ASSERT_TRUE(MakeDg(tvapi::DGM_RAID1, {0, 1}, &dg_, tvapi::DGIT_FORCE_CLEAN).ok());
  }
  // Zero bytes asks for all the remaining space. The ID is copied out even after a refusal, when
  // it is just what the reply holds, so callers check the status first.
  Status Create(uint64_t bytes, int* vd = nullptr, int dg = 0) {
    tvapi::VirtualDriveCreateRequest req;
    req.set_dg_id(dg);
    req.set_size(bytes);
    req.set_all_size(bytes == 0);
    tvapi::VirtualDriveCreateReply rep;
    Status st = model_.VdCreate(req, &rep);
    if (vd) *vd = rep.vd_id();
    return st;
  }
  int dg_ = -1;
};

TEST_F(VdTest, SizesRoundUpToBlocksAndAllTakesTheRest) {
  int vd = -1;
  ASSERT_TRUE(Create(500000000000ull, &vd).ok());
  EXPECT_EQ(vd, 0);
  // 500000000000 / 4096 is 122070312.5, so the drive takes 122070313 blocks.
  EXPECT_EQ(model_.dgs().at(dg_).vds.at(0).blocks, (500000000000ull + 4095) / 4096);
  ASSERT_TRUE(Create(0, &vd).ok());
  EXPECT_EQ(vd, 1);
  const Dg& dg = model_.dgs().at(dg_);
  EXPECT_EQ(dg.used_blocks(), dg.blocks());
  EXPECT_EQ(Create(4096).code, Code::kFailedPrecondition);  // full
  // Group 2 is a valid ID with no group behind it; 7 is outside the range, hence the different
  // code.
  EXPECT_EQ(Create(4096, nullptr, 2).code, Code::kNotFound);
  EXPECT_EQ(Create(4096, nullptr, 7).code, Code::kInvalidArgument);
}

TEST_F(VdTest, ListDescribeAndExport) {
  ASSERT_TRUE(Create(1ull << 30).ok());
  ASSERT_TRUE(Create(1ull << 30).ok());
  tvapi::VirtualDriveListRequest lr;
  lr.set_all(true);
  tvapi::VirtualDriveListReply lrep;
  ASSERT_TRUE(model_.VdList(lr, &lrep).ok());
  ASSERT_EQ(lrep.virtual_drives_size(), 2);
  EXPECT_EQ(lrep.virtual_drives(0).dev_path(), "/dev/tvd0n1");
  // No request here asks for an export: VD 1 is exported on creation and VD 0 is not.
  EXPECT_FALSE(lrep.virtual_drives(0).exported());
  EXPECT_TRUE(lrep.virtual_drives(1).exported());
  EXPECT_EQ(lrep.virtual_drives(1).state(), tvapi::DGS_OPTIMAL);

  tvapi::VirtualDriveDescribeRequest dr;
  dr.set_dg_id(dg_);
  dr.set_vd_id(1);
  tvapi::VirtualDriveDescribeReply drep;
  ASSERT_TRUE(model_.VdDescribe(dr, &drep).ok());
  ASSERT_EQ(drep.virtual_drive().exported_targets_size(), 1);
  EXPECT_EQ(drep.virtual_drive().exported_targets(0).trans_type(), "tcp");
  dr.set_vd_id(5);
  EXPECT_EQ(model_.VdDescribe(dr, &drep).code, Code::kNotFound);

  struct Case {
    bool force;
    std::vector<uint32_t> ids;
    std::vector<uint32_t> failed;
  };
  // Failures come back in request order, and VD 0 is deleted although its neighbours are refused.
  // The second row then removes VD 1, which leaves the group empty for the check after the loop.
  const Case cases[] = {
      {false, {1, 0, 9}, {1, 9}},  // exported VD1 needs force; VD9 does not exist
      {true, {1}, {}},
  };
  for (const Case& c : cases) {
    tvapi::VirtualDriveDeleteRequest req;
    req.set_dg_id(static_cast<uint32_t>(dg_));
    req.set_force(c.force);
    for (uint32_t id : c.ids) req.add_vd_ids(id);
    tvapi::VirtualDriveDeleteReply rep;
    ASSERT_TRUE(model_.VdDelete(req, &rep).ok());
    std::vector<uint32_t> failed;
    for (const auto& f : rep.failed_vds()) failed.push_back(f.id());
    EXPECT_EQ(failed, c.failed) << "force " << c.force;
  }
  EXPECT_TRUE(model_.dgs().at(dg_).vds.empty());
}

TEST_F(VdTest, StateFollowsTheGroupAndFailedGroupsRefuse) {
  ASSERT_TRUE(Create(1ull << 30).ok());
  ASSERT_TRUE(EditPd(0, "marker", "bad").ok());
  tvapi::VirtualDriveListRequest lr;
  lr.set_all(true);
  tvapi::VirtualDriveListReply lrep;
  ASSERT_TRUE(model_.VdList(lr, &lrep).ok());
  EXPECT_EQ(lrep.virtual_drives(0).state(), tvapi::DGS_DEGRADED);
  // With the last mirror copy gone the group has failed, and creation is refused although there is
  // room.
  ASSERT_TRUE(EditPd(1, "marker", "bad").ok());
  EXPECT_EQ(Create(1ull << 30).code, Code::kFailedPrecondition);
}

TEST_F(VdTest, ForegroundInitHoldsVdsBack) {
  MakePds({2, 3});
  int dg = -1;
  ASSERT_TRUE(MakeDg(tvapi::DGM_RAID0, {2, 3}, &dg, tvapi::DGIT_FOREGROUND).ok());
  EXPECT_EQ(Create(1ull << 30, nullptr, dg).code, Code::kFailedPrecondition);
  // The identical request passes once the foreground init has had time to finish.
  Run(1000);
  EXPECT_TRUE(Create(1ull << 30, nullptr, dg).ok());
}

}  // namespace
}  // namespace sim::testing
