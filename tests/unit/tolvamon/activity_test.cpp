/*
 * Checks how running background work is read from a hand-built snapshot and how its speed is
 * measured. Drive group states, drive rebuild positions and consistency check sub-tasks become one
 * list of activities, each with a position, an end and a unit size. Successive samples of one
 * activity then go through a rate tracker, which keeps state between calls, so the order and times
 * of the updates decide every expected rate.
 */
#include "tolvamon/activity.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace tolvamon {
namespace {

using testing::AddDg;
using testing::AddPd;

TEST(Activities, SyncRebuildAndCheckOfEachGroup) {
  Snapshot s;
  auto& init = AddDg(s, 0, tvapi::DGM_RAID5, tvapi::DGS_INIT);
  init.set_sync_cur_pos(250);
  init.set_sync_end_pos(1000);
  auto& rb = AddDg(s, 1, tvapi::DGM_RAID6, tvapi::DGS_RECOVERY);
  // A group in recovery whose rebuilding ID is its own is being rebuilt now; DG2 below names DG1
  // instead, so it counts as waiting its turn.
  rb.set_rebuilding_dg_id(1);
  auto& waiting = AddDg(s, 2, tvapi::DGM_RAID1, tvapi::DGS_RECOVERY);
  waiting.set_rebuilding_dg_id(1);
  AddDg(s, 3, tvapi::DGM_RAID1, tvapi::DGS_OPTIMAL);
  // Two drives rebuilt at once in DG1: their positions add up.
  auto& a = AddPd(s, 4, 1, tvapi::PDS_REBUILD);
  a.set_rebuild_cur_pos(100);
  a.set_rebuild_end_pos(800);
  auto& b = AddPd(s, 5, 1, tvapi::PDS_REBUILD);
  b.set_rebuild_cur_pos(300);
  b.set_rebuild_end_pos(800);
  AddPd(s, 6, 1, tvapi::PDS_ONLINE);
  AddPd(s, 7, 2, tvapi::PDS_REBUILD);
  // A consistency check: DG3 checking, DG0 finished, DG2 not started.
  tvapi::CCDescribeReply cc;
  cc.mutable_cur_task()->set_running(true);
  auto* done = cc.mutable_cur_task()->add_sub_tasks();
  done->set_dg_id(0);
  done->set_started_epoch(10);
  done->set_end_epoch(20);
  auto* checking = cc.mutable_cur_task()->add_sub_tasks();
  checking->set_dg_id(3);
  checking->set_started_epoch(30);
  checking->set_cur_pos(5);
  checking->set_end_pos(10);
  auto* pending = cc.mutable_cur_task()->add_sub_tasks();
  pending->set_dg_id(2);
  s.cc = cc;

  std::vector<Activity> acts = Activities(s);
  // The list comes out by group, then rebuild before check: DG2 precedes DG3 although its sub-task
  // was added last, and the finished check of DG0 gives no entry.
  ASSERT_EQ(acts.size(), 5u);
  EXPECT_EQ(acts[0].Key(), "DG0/init");
  EXPECT_EQ(acts[0].unit_bytes, 4096u);
  EXPECT_EQ(PercentText(acts[0]), "25.00%");
  EXPECT_EQ(acts[1].Key(), "DG1/rebuild");
  EXPECT_EQ(acts[1].cur, 400u);
  EXPECT_EQ(acts[1].end, 1600u);
  EXPECT_EQ(acts[1].unit_bytes, 512u);
  EXPECT_EQ(acts[1].pds, (std::vector<uint32_t>{4, 5}));
  EXPECT_FALSE(acts[1].pending);
  EXPECT_EQ(acts[2].Key(), "DG2/rebuild");
  EXPECT_TRUE(acts[2].pending);
  EXPECT_EQ(acts[3].Key(), "DG2/cc");
  EXPECT_TRUE(acts[3].pending);
  EXPECT_EQ(acts[4].Key(), "DG3/cc");
  EXPECT_FALSE(acts[4].pending);
  EXPECT_EQ(PercentText(acts[4]), "50.00%");

  // No end position: no fraction, no percentage.
  Activity empty;
  EXPECT_FALSE(empty.Fraction());
  EXPECT_EQ(PercentText(empty), "");
}

// One sample of a rebuild in 512-byte sectors. Group and kind of work stay fixed, so only the
// position, the end or the pending flag can tell the tracker that something changed.
Activity Rebuild(uint64_t cur, uint64_t end, bool pending = false) {
  Activity a;
  a.dg = 0;
  a.work = Work::kRebuild;
  a.cur = cur;
  a.end = end;
  a.unit_bytes = 512;
  a.pending = pending;
  return a;
}

TEST(RateTracker, RateAndTimeLeftFromTwoSamples) {
  RateTracker r;
  auto first = r.Update(Rebuild(1000, 101000), 100.0);
  EXPECT_FALSE(first.bytes_per_second);
  EXPECT_FALSE(first.seconds_left);
  auto second = r.Update(Rebuild(3000, 101000), 102.0);
  ASSERT_TRUE(second.bytes_per_second);
  // 2000 sectors in 2 seconds make 1000 sectors/s; the 98000 still to go then take 98 seconds,
  // printed as 1m38s.
  EXPECT_DOUBLE_EQ(*second.bytes_per_second, 1000.0 * 512);
  EXPECT_DOUBLE_EQ(*second.seconds_left, 98.0);
  EXPECT_EQ(ProgressSentence({Rebuild(3000, 101000), second}),
            "rebuild 2.97%, 512 kB/s, 1m38s left");
}

TEST(RateTracker, SmoothsOverSamples) {
  // With 10 as the argument and samples 10 seconds apart, old and new rate weigh the same: (100 +
  // 300) / 2 = 200 sectors/s.
  RateTracker r(10);
  r.Update(Rebuild(0, 1000000), 0);
  r.Update(Rebuild(1000, 1000000), 10);           // 100/s
  auto e = r.Update(Rebuild(4000, 1000000), 20);  // 300/s now, weighted half and half
  EXPECT_DOUBLE_EQ(*e.bytes_per_second / 512, 200.0);
}

TEST(RateTracker, StartsOverWhenTheWorkChanges) {
  RateTracker r;
  r.Update(Rebuild(0, 1000), 0);
  r.Update(Rebuild(500, 1000), 1);
  // A new rebuild: the position moved back.
  auto e = r.Update(Rebuild(10, 1000), 2);
  EXPECT_FALSE(e.bytes_per_second);
  // Another end: another piece of work.
  r.Update(Rebuild(20, 1000), 3);
  e = r.Update(Rebuild(30, 2000), 4);
  EXPECT_FALSE(e.bytes_per_second);
  // Waiting for its turn: no rate, and none carried over.
  e = r.Update(Rebuild(30, 2000, true), 5);
  EXPECT_FALSE(e.bytes_per_second);
  EXPECT_EQ(ProgressSentence({Rebuild(30, 2000, true), e}), "rebuild pending");
  // A second sample at the same instant changes nothing (no division by a zero interval).
  r.Update(Rebuild(40, 2000), 6);
  e = r.Update(Rebuild(50, 2000), 6);
  ASSERT_TRUE(e.bytes_per_second);
  // The pending sample gave no rate but still set the base: (40 - 30) sectors / (6 - 5) seconds =
  // 10 sectors/s, which the sample of 50 at the same instant leaves alone.
  EXPECT_DOUBLE_EQ(*e.bytes_per_second, 10.0 * 512);
}

TEST(RateTracker, StalledWorkHasARateOfZeroAndNoTimeLeft) {
  RateTracker r;
  r.Update(Rebuild(10, 1000), 0);
  auto e = r.Update(Rebuild(10, 1000), 1);
  ASSERT_TRUE(e.bytes_per_second);
  // A measured rate of zero differs from no rate at all: it is shown as 0 B/s, while the time left
  // stays empty because no finite time follows from it.
  EXPECT_EQ(*e.bytes_per_second, 0);
  EXPECT_FALSE(e.seconds_left);
  EXPECT_EQ(RateText(e), "0 B/s");
  EXPECT_EQ(EtaText(e), "");
}

}  // namespace
}  // namespace tolvamon
