/*
 * Covers the waiting logic from the goal word to the printed line. ParseGoal turns a word into a
 * Goal, Judge weighs a group's state and running work against that goal, and GroupLine prints the
 * resulting GroupView. The Judge cases share one snapshot and one progress list, while the
 * GroupLine test changes a single view step by step, so its expectations depend on their order.
 */
#include "tolvamon/wait_judge.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace tolvamon {
namespace {

using testing::AddDg;
using testing::AddPd;

// Gives Judge the snapshot's activities with an empty estimate, as the outcome is tested without a
// rate.
std::vector<Progress> ProgressOf(const Snapshot& s) {
  std::vector<Progress> out;
  for (const Activity& a : Activities(s)) out.push_back({a, {}});
  return out;
}

TEST(ParseGoal, Words) {
  EXPECT_EQ(ParseGoal(""), Goal::kAll);
  EXPECT_EQ(ParseGoal("init"), Goal::kInit);
  EXPECT_EQ(ParseGoal("resync"), Goal::kResync);
  EXPECT_EQ(ParseGoal("rebuild"), Goal::kRebuild);
  EXPECT_EQ(ParseGoal("cc"), Goal::kCc);
  EXPECT_EQ(ParseGoal("optimal"), Goal::kOptimal);
  // Words match by exact case, and kAll is reached through the empty word, not through "all".
  EXPECT_FALSE(ParseGoal("Rebuild"));
  EXPECT_FALSE(ParseGoal("all"));
}

TEST(Judge, OutcomesByGoal) {
  Snapshot s;
  auto& init = AddDg(s, 0, tvapi::DGM_RAID5, tvapi::DGS_INIT);
  init.set_sync_cur_pos(1);
  init.set_sync_end_pos(2);
  auto& rb = AddDg(s, 1, tvapi::DGM_RAID1, tvapi::DGS_RECOVERY);
  rb.set_rebuilding_dg_id(1);
  AddPd(s, 5, 1, tvapi::PDS_REBUILD);
  AddDg(s, 2, tvapi::DGM_RAID5, tvapi::DGS_DEGRADED);
  AddDg(s, 3, tvapi::DGM_RAID0, tvapi::DGS_FAILED);
  // The list holds the work of all groups, so Judge must pick out its own group's: DG0's init must
  // not keep DG2 waiting.
  auto p = ProgressOf(s);
  // Work of another kind does not hold up a goal: DG0 is initializing, yet its rebuild goal is
  // done. FAILED comes before that rule, or DG3 would count as done for want of a rebuild.
  struct Case {
    int dg;
    Goal goal;
    Outcome outcome;
    const char* reason;
  } cases[] = {
      {0, Goal::kInit, Outcome::kWaiting, ""},
      {0, Goal::kRebuild, Outcome::kDone, "DG0: no rebuild running"},
      {0, Goal::kAll, Outcome::kWaiting, ""},
      {0, Goal::kOptimal, Outcome::kWaiting, ""},
      {1, Goal::kRebuild, Outcome::kWaiting, ""},
      {1, Goal::kInit, Outcome::kDone, "DG1: no init running"},
      {2, Goal::kRebuild, Outcome::kDone, "DG2: no rebuild running"},
      {2, Goal::kAll, Outcome::kDone, "DG2: no work running"},
      // Degraded without a spare: OPTIMAL never comes; the timeout decides.
      {2, Goal::kOptimal, Outcome::kWaiting, ""},
      {3, Goal::kRebuild, Outcome::kFailed, "DG3 is FAILED"},
      {3, Goal::kOptimal, Outcome::kFailed, "DG3 is FAILED"},
  };
  for (const Case& c : cases) {
    // The groups were added as 0 to 3, so the ID serves as the index.
    const tvapi::DriveGroupAbstract* g = &s.dgs[static_cast<size_t>(c.dg)];
    GroupView v = Judge(c.dg, g, p, c.goal);
    EXPECT_EQ(v.outcome, c.outcome) << c.dg << " " << GoalText(c.goal);
    EXPECT_EQ(v.reason, c.reason) << c.dg << " " << GoalText(c.goal);
  }
  // A null group stands for one that has vanished, which fails the wait instead of ending it as
  // done.
  GroupView gone = Judge(7, nullptr, p, Goal::kRebuild);
  EXPECT_EQ(gone.outcome, Outcome::kFailed);
  EXPECT_EQ(gone.reason, "DG7 no longer exists");
  s.dgs[2].set_state(tvapi::DGS_OPTIMAL);
  EXPECT_EQ(Judge(2, &s.dgs[2], p, Goal::kOptimal).outcome, Outcome::kDone);
}

TEST(GroupLine, ProgressBarRateAndTimeLeft) {
  GroupView g;
  g.dg = 0;
  g.mode = "RAID5";
  g.state = "RECOVERY";
  Activity a;
  a.dg = 0;
  a.work = Work::kRebuild;
  a.cur = 452;
  a.end = 1000;
  // 452 of 1000 is 45.20%, and 0.452 * 20 cells = 9.04 fills 9. The estimate's 262e6 and 65 print
  // as 262 MB/s and 1m05s.
  g.progress = Progress{a, RateTracker::Estimate{262e6, 65}};
  EXPECT_EQ(GroupLine(g, Goal::kRebuild, 0),
            "DG0  RAID5   RECOVERY            rebuild [#########           ] 45.20%  262 MB/s    "
            "1m05s left");
  // Width 0 means no limit. The work text starts after 33 columns, so a cut at 30 falls in the
  // padding, and the trailing spaces go too.
  EXPECT_EQ(GroupLine(g, Goal::kRebuild, 30), "DG0  RAID5   RECOVERY");
  // Pending work hides the bar, rate and time left, although position and estimate are still set.
  g.progress->activity.pending = true;
  EXPECT_EQ(GroupLine(g, Goal::kRebuild, 0), "DG0  RAID5   RECOVERY            rebuild pending");
  // Without progress, the outcome chooses the last column.
  g.progress.reset();
  g.outcome = Outcome::kDone;
  g.state = "OPTIMAL";
  EXPECT_EQ(GroupLine(g, Goal::kRebuild, 0), "DG0  RAID5   OPTIMAL             done");
  g.outcome = Outcome::kWaiting;
  g.state = "DEGRADED";
  EXPECT_EQ(GroupLine(g, Goal::kOptimal, 0),
            "DG0  RAID5   DEGRADED            waiting for OPTIMAL");
  g.outcome = Outcome::kFailed;
  g.reason = "DG0 is FAILED";
  g.state = "FAILED";
  EXPECT_EQ(GroupLine(g, Goal::kOptimal, 0),
            "DG0  RAID5   FAILED              failed: DG0 is FAILED");
}

}  // namespace
}  // namespace tolvamon
