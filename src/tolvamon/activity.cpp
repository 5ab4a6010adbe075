/*
 * Reads drive-group work from a snapshot, estimates its speed and puts both into words. Activities
 * yields the records, RateTracker::Update turns successive positions of one record into an
 * estimate, and ProgressSentence joins the two. Only RateTracker keeps state between samples, in
 * tracks found by Activity::Key, so one tracker has to see the successive samples of an activity.
 */
#include "tolvamon/activity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tolvamon/duration.h"
#include "tvapi/id_space.h"
#include "wording/size.h"

namespace tolvamon {

std::string_view WorkWord(Work work) {
  switch (work) {
    case Work::kInit:
      return "init";
    case Work::kResync:
      return "resync";
    case Work::kRebuild:
      return "rebuild";
    case Work::kCc:
      return "cc";
  }
  return "";
}

std::optional<double> Activity::Fraction() const {
  if (end == 0) return std::nullopt;
  double f = static_cast<double>(cur) / static_cast<double>(end);
  // A position past the end reads as 100%.
  return std::clamp(f, 0.0, 1.0);
}

std::string Activity::Key() const {
  return "DG" + std::to_string(dg) + "/" + std::string(WorkWord(work));
}

std::vector<Activity> Activities(const Snapshot& s) {
  std::vector<Activity> out;
  for (const auto& dg : s.dgs) {
    if (dg.state() == tvapi::DGS_INIT || dg.state() == tvapi::DGS_RESYNC) {
      Activity a;
      a.dg = dg.dg_id();
      a.work = dg.state() == tvapi::DGS_INIT ? Work::kInit : Work::kResync;
      a.cur = dg.sync_cur_pos();
      a.end = dg.sync_end_pos();
      a.unit_bytes = tvapi::kBlockBytes;
      out.push_back(a);
    }
    if (dg.state() == tvapi::DGS_RECOVERY) {
      Activity a;
      a.dg = dg.dg_id();
      a.work = Work::kRebuild;
      // Rebuild positions count sectors, while sync and check positions count blocks; the unit
      // lets Update give bytes for both.
      a.unit_bytes = tvapi::kSectorBytes;
      a.pending = dg.dg_id() != dg.rebuilding_dg_id();
      for (const auto& pd : s.pds) {
        if (pd.dg_id() != dg.dg_id() || pd.state() != tvapi::PDS_REBUILD) continue;
        // Members at 30 of 100 and 50 of 100 give 80 of 200, so 40%. With no rebuilding member the
        // end stays 0 and no percentage is shown.
        a.cur += pd.rebuild_cur_pos();
        a.end += pd.rebuild_end_pos();
        a.pds.push_back(pd.pd_id());
      }
      out.push_back(a);
    }
    // Independent of the group's state, so a group can have a check listed beside its sync or
    // rebuild.
    if (s.cc && s.cc->cur_task().running()) {
      for (const auto& sub : s.cc->cur_task().sub_tasks()) {
        if (sub.dg_id() != static_cast<uint32_t>(dg.dg_id())) continue;
        if (sub.aborted() || sub.end_epoch() != 0) continue;  // finished
        Activity a;
        a.dg = dg.dg_id();
        a.work = Work::kCc;
        a.cur = sub.cur_pos();
        a.end = sub.end_pos();
        a.unit_bytes = tvapi::kBlockBytes;
        a.pending = sub.started_epoch() == 0;
        out.push_back(a);
      }
    }
  }
  return out;
}

RateTracker::Estimate RateTracker::Update(const Activity& a, double t) {
  Track& tr = tracks_[a.Key()];
  // Another piece of work under the same name (a new rebuild, a restarted check) starts over.
  if (tr.seen && (a.end != tr.end || a.cur < tr.cur)) tr = Track{};
  if (!tr.seen) {
    // The first sample is only a baseline; a rate needs a second one with a later time.
    tr = Track{true, a.cur, a.end, t, std::nullopt};
  } else if (t > tr.t) {
    // Waiting drops the rate, but position and time still move on below, so the wait does not slow
    // the first rate after it.
    if (a.pending) {
      tr.rate.reset();
    } else {
      double dt = t - tr.t;
      // The unsigned difference cannot wrap, since a position that moved back has reset the track
      // above.
      double r = static_cast<double>(a.cur - tr.cur) / dt;
      // With a half-life of 10 and dt of 10, keep is 0.5: an old rate of 100 and a new one of 200
      // give 150. Without an old rate keep is 0 and the new one counts in full.
      double keep = tr.rate ? std::exp2(-dt / half_life_) : 0;
      tr.rate = keep * tr.rate.value_or(0) + (1 - keep) * r;
    }
    tr.cur = a.cur;
    tr.t = t;
  }
  Estimate e;
  if (tr.rate && !a.pending) {
    e.bytes_per_second = *tr.rate * static_cast<double>(a.unit_bytes);
    // A rate of 0 is still reported but gives no time left, which avoids dividing by zero. The min
    // keeps the subtraction from wrapping when the position is past the end.
    if (*tr.rate > 0)
      e.seconds_left = static_cast<double>(a.end - std::min(a.cur, a.end)) / *tr.rate;
  }
  return e;
}

std::string PercentText(const Activity& a) {
  auto f = a.Fraction();
  if (!f) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", *f * 100);
  return buf;
}

std::string RateText(const RateTracker::Estimate& e) {
  // Written as a negated comparison so that NaN is rejected along with negative rates.
  if (!e.bytes_per_second || !(*e.bytes_per_second >= 0)) return "";
  double r = std::min(*e.bytes_per_second, 1.8e19);
  return wording::FormatSize(static_cast<uint64_t>(std::llround(r)), wording::SizeUnits::kDecimal) +
         "/s";
}

std::string EtaText(const RateTracker::Estimate& e) {
  if (!e.seconds_left) return "";
  return DurationText(*e.seconds_left);
}

std::string ProgressSentence(const Progress& p) {
  std::string s(WorkWord(p.activity.work));
  // Returns early, so waiting work shows neither percentage nor rate.
  if (p.activity.pending) return s + " pending";
  std::string pct = PercentText(p.activity);
  if (!pct.empty()) s += " " + pct;
  std::string rate = RateText(p.estimate), eta = EtaText(p.estimate);
  if (!rate.empty()) s += ", " + rate;
  if (!eta.empty()) s += ", " + eta + " left";
  return s;
}

}  // namespace tolvamon
