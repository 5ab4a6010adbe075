/*
 * Tests consistency checks: what a policy does with inconsistencies, how a task works through its
 * groups, which settings are refused and when the schedule starts a task. Each test begins with
 * two redundant groups, an initialized RAID1 and a RAID5 with unwritten parity. Checks advance as
 * Run moves the clock and ticks the model, so the tests start a task, let time pass and read the
 * outcome through Describe.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace sim::testing {
namespace {

class CcTest : public ModelTest {
 protected:
  void SetUp() override {
    MakePds({0, 1, 2, 3, 4});
    ASSERT_TRUE(MakeDg(tvapi::DGM_RAID1, {0, 1}, &clean_).ok());
    Run(4000, 20);  // initialized
    // Force clean leaves parity unwritten: a check finds inconsistencies there.
    ASSERT_TRUE(MakeDg(tvapi::DGM_RAID5, {2, 3, 4}, &dirty_, tvapi::DGIT_FORCE_CLEAN).ok());
  }
  tvapi::CCDescribeReply Describe() {
    tvapi::CCDescribeReply rep;
    EXPECT_TRUE(model_.CcDescribe(tvapi::Void(), &rep).ok());
    return rep;
  }
  // An empty list asks for each group that can be checked, and CCP_NONE for the configured policy.
  // The status is returned unchecked so that refusals can be tested.
  Status Start(std::vector<uint32_t> dgs, tvapi::CCPolicy policy) {
    tvapi::CCStartManualTaskRequest req;
    for (uint32_t d : dgs) req.add_dg_ids(d);
    req.set_policy(policy);
    tvapi::Void v;
    return model_.CcStartManualTask(req, &v);
  }
  int clean_ = -1, dirty_ = -1;
};

TEST_F(CcTest, PolicyDecidesWhatInconsistenciesDo) {
  struct Case {
    tvapi::CCPolicy policy;
    bool aborted;
    bool cc_error;
    bool errors;
  };
  // The cases share one group and depend on their order: the stopped run sets cc_error and leaves
  // inconsistencies behind, the first fixing run meets them, repairs them and clears the flag, and
  // the last finds none.
  const Case cases[] = {
      {tvapi::CCP_STOP_ON_ERROR, true, true, true},
      {tvapi::CCP_AUTO_FIX, false, false, true},
      {tvapi::CCP_AUTO_FIX, false, false, false},  // repaired by the run before
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Start({static_cast<uint32_t>(dirty_)}, c.policy).ok());
    EXPECT_TRUE(Describe().cur_task().running());
    Run(3000, 20);
    tvapi::CCDescribeReply d = Describe();
    EXPECT_FALSE(d.cur_task().running());
    ASSERT_EQ(d.cur_task().sub_tasks_size(), 1);
    const auto& s = d.cur_task().sub_tasks(0);
    EXPECT_EQ(s.aborted(), c.aborted) << c.policy;
    EXPECT_EQ(s.nr_cc_errors() > 0, c.errors) << c.policy;
    // An aborted check gets an end time as well.
    EXPECT_GT(s.end_epoch(), 0);
    tvapi::DriveGroupListRequest lr;
    lr.add_dg_ids(dirty_);
    tvapi::DriveGroupListReply lrep;
    ASSERT_TRUE(model_.DgList(lr, &lrep).ok());
    EXPECT_EQ(lrep.drive_groups(0).cc_error(), c.cc_error) << c.policy;
  }
}

TEST_F(CcTest, SubTasksRunOneAfterAnotherAndStop) {
  ASSERT_TRUE(Start({}, tvapi::CCP_NONE).ok());  // every redundant optimal DG
  tvapi::CCDescribeReply d = Describe();
  ASSERT_EQ(d.cur_task().sub_tasks_size(), 2);
  EXPECT_EQ(d.cur_task().policy(), tvapi::CCP_STOP_ON_ERROR);  // the configured policy
  // A second task is refused while one is running.
  EXPECT_EQ(Start({}, tvapi::CCP_NONE).code, Code::kFailedPrecondition);
  Run(100);
  d = Describe();
  EXPECT_GT(d.cur_task().sub_tasks(0).cur_pos(), 0u);
  // A start time of 0 marks a sub task that has not begun; the stop below aborts it along with the
  // running one.
  EXPECT_EQ(d.cur_task().sub_tasks(1).started_epoch(), 0);
  tvapi::Void v;
  ASSERT_TRUE(model_.CcStopCurrentTask(tvapi::Void(), &v).ok());
  d = Describe();
  EXPECT_FALSE(d.cur_task().running());
  EXPECT_TRUE(d.cur_task().sub_tasks(0).aborted());
  EXPECT_TRUE(d.cur_task().sub_tasks(1).aborted());
  EXPECT_EQ(model_.CcStopCurrentTask(tvapi::Void(), &v).code, Code::kFailedPrecondition);
}

TEST_F(CcTest, SettingRefusals) {
  tvapi::Void v;
  struct Case {
    tvapi::CCScheduleMode mode;
    uint64_t base;
    Code code;
  };
  // A repeating schedule needs a base time, while switching it off does not.
  const Case cases[] = {
      {tvapi::CCS_DAILY, 0, Code::kInvalidArgument},
      {tvapi::CCS_DAILY, 1651410000, Code::kOk},
      {tvapi::CCS_OFF, 0, Code::kOk},
      {static_cast<tvapi::CCScheduleMode>(9), 0, Code::kInvalidArgument},
  };
  for (const Case& c : cases) {
    tvapi::CCSetScheduleModeRequest req;
    req.set_mode(c.mode);
    req.set_base_epoch(c.base);
    EXPECT_EQ(model_.CcSetScheduleMode(req, &v).code, c.code) << c.mode;
  }
  // The setup makes just two groups, so 3 and 7 do not exist. Excluding an unknown group gives
  // kNotFound, but starting a check on one gives kInvalidArgument.
  tvapi::CCSetExcludedDGsRequest ex;
  ex.add_dg_ids(3);
  EXPECT_EQ(model_.CcSetExcludedDgs(ex, &v).code, Code::kNotFound);
  tvapi::CCSetPolicyRequest pol;
  EXPECT_EQ(model_.CcSetPolicy(pol, &v).code, Code::kInvalidArgument);
  EXPECT_EQ(Start({7}, tvapi::CCP_NONE).code, Code::kInvalidArgument);
}

TEST_F(CcTest, ScheduleStartsTasksWhenSlotsFallDue) {
  // The base is itself a slot: after 500 comes 1000, and strictly after 1000 comes 1000 + 3600 =
  // 4600. Five seconds into the third day falls back to that day's slot, and a time before the
  // base has none, given as 0.
  EXPECT_EQ(CcSlotAfter(tvapi::CCS_HOURLY, 1000, 500), 1000);
  EXPECT_EQ(CcSlotAfter(tvapi::CCS_HOURLY, 1000, 1000), 4600);
  EXPECT_EQ(CcSlotAtOrBefore(tvapi::CCS_DAILY, 1000, 1000 + 86400 * 2 + 5), 1000 + 86400 * 2);
  EXPECT_EQ(CcSlotAtOrBefore(tvapi::CCS_WEEKLY, 1000, 999), 0);

  tvapi::CCSetExcludedDGsRequest ex;
  ex.add_dg_ids(static_cast<uint32_t>(dirty_));
  tvapi::Void v;
  ASSERT_TRUE(model_.CcSetExcludedDgs(ex, &v).ok());
  tvapi::CCSetScheduleModeRequest req;
  req.set_mode(tvapi::CCS_HOURLY);
  req.set_base_epoch(static_cast<uint64_t>(clock_.Now()) + 600);
  ASSERT_TRUE(model_.CcSetScheduleMode(req, &v).ok());
  EXPECT_EQ(Describe().next_schedule_epoch(), static_cast<int64_t>(req.base_epoch()));
  // 590 seconds stop 10 short of the base; the next 20 cross it, and a tick that finds the slot
  // due starts the task.
  Run(590);
  EXPECT_FALSE(Describe().cur_task().running());
  Run(20);
  tvapi::CCDescribeReply d = Describe();
  ASSERT_TRUE(d.cur_task().running());
  ASSERT_EQ(d.cur_task().sub_tasks_size(), 1);  // the excluded DG waits
  EXPECT_EQ(d.cur_task().sub_tasks(0).dg_id(), static_cast<uint32_t>(clean_));
}

}  // namespace
}  // namespace sim::testing
