// Consistency check: schedule, policy, excluded DGs, and the task whose sub-tasks walk one DG
// after another.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "model.h"
#include "raid_math.h"

namespace sim {
namespace {

// Length in seconds of the modes whose slots lie a fixed time apart. Monthly, off and continuous
// give 0. The slot functions must test for that 0 before they divide by the period, and they
// handle monthly through AddMonths before they get here.
int64_t Period(tvapi::CCScheduleMode mode) {
  switch (mode) {
    case tvapi::CCS_HOURLY:
      return 3600;
    case tvapi::CCS_DAILY:
      return 86400;
    case tvapi::CCS_WEEKLY:
      return 7 * 86400;
    default:
      return 0;
  }
}

// Moves a time by whole calendar months in local time. mktime normalises the fields, so month 13
// rolls into the next year, and 31 January plus one month becomes 2 or 3 March. Callers add to the
// original base each time and never to an earlier result, so such a shift in one month does not
// carry over into later ones.
int64_t AddMonths(int64_t base, int months) {
  time_t b = static_cast<time_t>(base);
  struct tm tm {};
  localtime_r(&b, &tm);
  tm.tm_mon += months;
  // With -1, mktime works out daylight saving for the target date, so the slot keeps its local
  // clock time across a change.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

const char* ModeWord(tvapi::CCScheduleMode m) {
  switch (m) {
    case tvapi::CCS_OFF:
      return "off";
    case tvapi::CCS_CONTINUOUSLY:
      return "continuously";
    case tvapi::CCS_HOURLY:
      return "hourly";
    case tvapi::CCS_DAILY:
      return "daily";
    case tvapi::CCS_WEEKLY:
      return "weekly";
    case tvapi::CCS_MONTHLY:
      return "monthly";
    default:
      return "unknown";
  }
}

// Epoch 0 prints as "now" because CcSetScheduleMode stores a base of 0 for the modes that have no
// base time.
std::string UtcText(int64_t epoch) {
  if (epoch == 0) return "now";
  time_t t = static_cast<time_t>(epoch);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

// Inconsistent stripes a check finds on a group whose redundancy was never written.
uint32_t InconsistentStripes(const Dg& dg) { return 3 + static_cast<uint32_t>(dg.uuid % 61); }

}  // namespace

// Returns 0 for "no slot yet", which compares below any real slot in TickCc. Monthly slots are
// walked one by one, since months differ in length, up to a limit of 2400 months. The other modes
// use integer division: hourly with t = base + 10000 gives 10000 / 3600 = 2, so the slot is base +
// 7200.
int64_t CcSlotAtOrBefore(tvapi::CCScheduleMode mode, int64_t base, int64_t t) {
  if (base <= 0 || t < base) return 0;
  if (mode == tvapi::CCS_MONTHLY) {
    int64_t slot = base;
    for (int m = 1; m < 12 * 200; ++m) {
      int64_t next = AddMonths(base, m);
      if (next > t) break;
      slot = next;
    }
    return slot;
  }
  int64_t p = Period(mode);
  if (p == 0) return 0;
  return base + (t - base) / p * p;
}

// Strictly after t, so a t that falls exactly on a slot gives the following one. For hourly and t
// = base + 10000 the result is base + 10800. Before the base time, the base itself is the first
// slot.
int64_t CcSlotAfter(tvapi::CCScheduleMode mode, int64_t base, int64_t t) {
  if (base <= 0) return 0;
  if (t < base) return base;
  if (mode == tvapi::CCS_MONTHLY) {
    for (int m = 1; m < 12 * 200; ++m) {
      int64_t next = AddMonths(base, m);
      if (next > t) return next;
    }
    return 0;
  }
  int64_t p = Period(mode);
  if (p == 0) return 0;
  return base + ((t - base) / p + 1) * p;
}

// Gives the time clients see as the next start, with 0 for none. In continuous mode a new task is
// due as soon as none runs, hence "now" while idle and 0 during a task.
int64_t Model::NextSchedule() const {
  int64_t now = static_cast<int64_t>(Now());
  if (cc_.mode == tvapi::CCS_OFF) return 0;
  if (cc_.mode == tvapi::CCS_CONTINUOUSLY) return cc_.task.running() ? 0 : now;
  return CcSlotAfter(cc_.mode, static_cast<int64_t>(cc_.base_epoch), now);
}

Status Model::CcSetScheduleMode(const tvapi::CCSetScheduleModeRequest& req, tvapi::Void*) {
  if (!tvapi::CCScheduleMode_IsValid(req.mode())) {
    return InvalidArgument(Fmt("unknown schedule mode %d", static_cast<int>(req.mode())));
  }
  // Relies on the enum numbering the slot-based modes from CCS_HOURLY upwards.
  bool needs_base = req.mode() >= tvapi::CCS_HOURLY;
  // The base arrives unsigned. The cast turns values above the signed range negative, so they are
  // refused here instead of upsetting the slot arithmetic.
  if (needs_base && (req.base_epoch() == 0 || static_cast<int64_t>(req.base_epoch()) < 0)) {
    return InvalidArgument(
        Fmt("schedule mode %s needs a base time after 1970", ModeWord(req.mode())));
  }
  cc_.mode = req.mode();
  cc_.base_epoch = needs_base ? req.base_epoch() : 0;
  // Counts the slot already past as served, so a base time in the past does not start a check at
  // once; the first one comes at the next slot. With a base in the future this is 0, and the base
  // itself becomes the first slot.
  cc_.last_slot =
      CcSlotAtOrBefore(cc_.mode, static_cast<int64_t>(cc_.base_epoch), static_cast<int64_t>(Now()));
  Emit(tvapi::EVS_INFO, kEvCcSchedule,
       {{"mode", ModeWord(cc_.mode)}, {"base", UtcText(static_cast<int64_t>(cc_.base_epoch))}});
  return Status::Ok();
}

// CCP_NONE is refused here, because this is the setting that a task started with CCP_NONE falls
// back on. A running task keeps the policy that StartCcTask copied into it.
Status Model::CcSetPolicy(const tvapi::CCSetPolicyRequest& req, tvapi::Void*) {
  if (req.policy() != tvapi::CCP_STOP_ON_ERROR && req.policy() != tvapi::CCP_AUTO_FIX) {
    return InvalidArgument(
        Fmt("unknown consistency check policy %d (expects 1 stop_on_error, "
            "2 auto_fix)",
            static_cast<int>(req.policy())));
  }
  cc_.policy = req.policy();
  Emit(tvapi::EVS_INFO, kEvCcPolicy,
       {{"policy", req.policy() == tvapi::CCP_AUTO_FIX ? "auto_fix" : "stop_on_error"}});
  return Status::Ok();
}

// Replaces the whole list; an empty request clears it. Nothing is stored until every ID has
// passed, and repeated IDs are dropped. The list affects only the tasks TickCc starts by schedule:
// a manual check may still name an excluded DG.
Status Model::CcSetExcludedDgs(const tvapi::CCSetExcludedDGsRequest& req, tvapi::Void*) {
  std::vector<uint32_t> ids;
  for (uint32_t id : req.dg_ids()) {
    if (id >= static_cast<uint32_t>(kMaxDgs)) {
      return InvalidArgument(Fmt("DG ID %u is outside 0-3", id));
    }
    if (!dgs_.count(static_cast<int>(id))) return NotFound(Fmt("DG%u does not exist", id));
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  cc_.excluded = ids;
  std::vector<int> shown(ids.begin(), ids.end());
  Emit(tvapi::EVS_INFO, kEvCcExcluded, {{"dg_ids", shown.empty() ? "none" : JoinIds(shown)}});
  return Status::Ok();
}

Status Model::CcDescribe(const tvapi::Void&, tvapi::CCDescribeReply* rep) {
  rep->set_schedule_mode(cc_.mode);
  rep->set_schedule_base_epoch(static_cast<int64_t>(cc_.base_epoch));
  for (uint32_t id : cc_.excluded) rep->add_excluded_dgs(id);
  rep->set_cc_policy(cc_.policy);
  rep->set_next_schedule_epoch(NextSchedule());
  *rep->mutable_cur_task() = cc_.task;
  return Status::Ok();
}

// Replaces the last task with a new one. Callers must pass at least one ID, and each must exist,
// since the code uses sub-task 0 and dgs_.at() without checks. The end position is copied from the
// DG at this moment.
void Model::StartCcTask(const std::vector<uint32_t>& dgs, tvapi::CCPolicy policy, bool scheduled) {
  int64_t now = static_cast<int64_t>(Now());
  cc_.task.Clear();
  cc_.task.set_running(true);
  cc_.task.set_started_epoch(now);
  cc_.task.set_policy(policy == tvapi::CCP_NONE ? cc_.policy : policy);
  cc_.scheduled_task = scheduled;
  for (uint32_t id : dgs) {
    const Dg& dg = dgs_.at(static_cast<int>(id));
    tvapi::CCSubTask* s = cc_.task.add_sub_tasks();
    s->set_dg_id(id);
    s->set_end_pos(dg.member_blocks);
    s->set_dg_uuid(dg.uuid);
  }
  // Only the first sub-task starts now. A start time of 0 marks the others as not reached yet, and
  // the stop and abort paths rely on that.
  cc_.task.mutable_sub_tasks(0)->set_started_epoch(now);
  std::vector<int> shown(dgs.begin(), dgs.end());
  Emit(tvapi::EVS_INFO, kEvCcStarted,
       {{"kind", scheduled ? "Scheduled" : "Manual"}, {"dg_ids", JoinIds(shown)}});
}

// Without IDs it picks every optimal DG with redundancy and silently passes over the rest. With
// IDs, one unsuitable DG refuses the whole request. The task is created only after all checks, so
// a refusal leaves the previous task's results in place.
Status Model::CcStartManualTask(const tvapi::CCStartManualTaskRequest& req, tvapi::Void*) {
  if (cc_.task.running()) {
    return Precondition(Fmt("a consistency check task is already running (started at %s)",
                            UtcText(cc_.task.started_epoch()).c_str()));
  }
  if (req.policy() < tvapi::CCP_NONE || req.policy() > tvapi::CCP_AUTO_FIX) {
    return InvalidArgument(
        Fmt("unknown consistency check policy %d", static_cast<int>(req.policy())));
  }
  std::vector<uint32_t> ids;
  if (req.dg_ids().empty()) {
    for (const auto& [id, dg] : dgs_) {
      if (dg.mode != tvapi::DGM_RAID0 && DgState(dg) == tvapi::DGS_OPTIMAL) ids.push_back(id);
    }
    if (ids.empty()) {
      return Precondition("there is no optimal drive group with redundancy to check");
    }
  }
  for (uint32_t id : req.dg_ids()) {
    if (id >= static_cast<uint32_t>(kMaxDgs)) {
      return InvalidArgument(Fmt("DG ID %u is outside 0-3", id));
    }
    auto it = dgs_.find(static_cast<int>(id));
    if (it == dgs_.end()) return NotFound(Fmt("DG%u does not exist", id));
    if (it->second.mode == tvapi::DGM_RAID0) {
      return Precondition(Fmt("DG%u is RAID0 and has no redundancy to check", id));
    }
    tvapi::DriveGroupState st = DgState(it->second);
    if (st != tvapi::DGS_OPTIMAL) {
      return Precondition(Fmt("DG%u is %s; a consistency check needs an optimal drive group", id,
                              DgStateName(st).c_str()));
    }
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  StartCcTask(ids, req.policy(), false);
  return Status::Ok();
}

Status Model::CcStopCurrentTask(const tvapi::Void&, tvapi::Void*) {
  if (!cc_.task.running()) return Precondition("no consistency check task is running");
  int64_t now = static_cast<int64_t>(Now());
  // Starts at the current sub-task so that finished ones keep their results. Sub-tasks that never
  // started are marked aborted but get no end time.
  for (int i = static_cast<int>(cc_.task.cur_idx()); i < cc_.task.sub_tasks_size(); ++i) {
    tvapi::CCSubTask* s = cc_.task.mutable_sub_tasks(i);
    s->set_aborted(true);
    if (s->started_epoch() != 0) s->set_end_epoch(now);
  }
  cc_.task.set_running(false);
  cc_.task.set_end_epoch(now);
  Emit(tvapi::EVS_WARN, kEvCcStopped, {});
  return Status::Ok();
}

// Only marks the sub-tasks; TickCc later steps over them. DgDelete calls this before it erases the
// DG, because IDs are reused: without the mark, the task could go on with a new DG created under
// the same ID.
void Model::AbortCcOn(int dg_id) {
  if (!cc_.task.running()) return;
  int64_t now = static_cast<int64_t>(Now());
  for (int i = static_cast<int>(cc_.task.cur_idx()); i < cc_.task.sub_tasks_size(); ++i) {
    tvapi::CCSubTask* s = cc_.task.mutable_sub_tasks(i);
    if (s->dg_id() != static_cast<uint32_t>(dg_id)) continue;
    s->set_aborted(true);
    if (s->started_epoch() != 0) s->set_end_epoch(now);
  }
}

// Either starts a due task or advances the running one. A task started here makes its first
// progress on a later call. At most one DG is checked per call, and time left over when it
// finishes is not passed on to the next.
void Model::TickCc(double now_d, double dt) {
  int64_t now = static_cast<int64_t>(now_d);
  tvapi::CCTask& t = cc_.task;
  if (!t.running()) {
    if (cc_.mode == tvapi::CCS_OFF) return;
    bool due = false;
    if (cc_.mode == tvapi::CCS_CONTINUOUSLY) {
      due = true;
    } else {
      int64_t slot = CcSlotAtOrBefore(cc_.mode, static_cast<int64_t>(cc_.base_epoch), now);
      if (slot > cc_.last_slot) {
        // The slot is used up even if no DG qualifies below, so it is not retried. Several slots
        // missed between two calls lead to a single check.
        cc_.last_slot = slot;
        due = true;
      }
    }
    if (!due) return;
    std::vector<uint32_t> ids;
    for (const auto& [id, dg] : dgs_) {
      bool excluded = std::find(cc_.excluded.begin(), cc_.excluded.end(),
                                static_cast<uint32_t>(id)) != cc_.excluded.end();
      if (!excluded && dg.mode != tvapi::DGM_RAID0 && DgState(dg) == tvapi::DGS_OPTIMAL) {
        ids.push_back(static_cast<uint32_t>(id));
      }
    }
    if (!ids.empty()) StartCcTask(ids, tvapi::CCP_NONE, true);
    return;
  }
  while (t.running()) {
    int idx = static_cast<int>(t.cur_idx());
    // Reached on the call after the last sub-task completed, or in the same call when the last one
    // was aborted.
    if (idx >= t.sub_tasks_size()) {
      t.set_running(false);
      t.set_end_epoch(now);
      Emit(tvapi::EVS_INFO, kEvCcDone, {});
      break;
    }
    tvapi::CCSubTask* s = t.mutable_sub_tasks(idx);
    auto next = [&] {
      t.set_cur_idx(static_cast<uint32_t>(idx + 1));
      if (idx + 1 < t.sub_tasks_size()) t.mutable_sub_tasks(idx + 1)->set_started_epoch(now);
    };
    if (s->started_epoch() == 0) s->set_started_epoch(now);
    auto dgit = dgs_.find(static_cast<int>(s->dg_id()));
    // Tests existence first, as DgState needs a valid iterator. A DG that stops being optimal
    // midway loses the rest of its check.
    if (!s->aborted() && (dgit == dgs_.end() || DgState(dgit->second) != tvapi::DGS_OPTIMAL)) {
      s->set_aborted(true);
    }
    if (s->aborted()) {
      // AbortCcOn may already have set the end time, which must then stay.
      if (s->end_epoch() == 0) s->set_end_epoch(now);
      next();
      continue;
    }
    Dg& dg = dgit->second;
    bool inconsistent = dg.flags & tvapi::DGF_INCONSISTENT;
    std::string id = std::to_string(dg.id);
    // Ends only this DG's check; the task moves on to the next one. The DG keeps its inconsistent
    // flag, so a later check finds the error again.
    if (inconsistent && t.policy() == tvapi::CCP_STOP_ON_ERROR) {
      // The first stripes already disagree.
      s->set_cur_pos(std::min<uint64_t>(s->end_pos(), kChunkBlocks));
      s->set_nr_cc_errors(1);
      s->set_aborted(true);
      s->set_end_epoch(now);
      cc_.dg_error[s->dg_id()] = true;
      Emit(tvapi::EVS_ERROR, kEvCcDgDone,
           {{"dg_id", id}, {"result", "stopped at the first error"}, {"errors", "1"}});
      next();
      continue;
    }
    // With dt = 0.5 this adds 131072 blocks. The position is stored as a whole number, so a
    // fraction of a block is dropped.
    double pos = static_cast<double>(s->cur_pos()) + kCcRate * dt;
    if (pos < static_cast<double>(s->end_pos())) {
      s->set_cur_pos(static_cast<uint64_t>(pos));
      break;
    }
    s->set_cur_pos(s->end_pos());
    s->set_end_epoch(now);
    uint32_t errors = inconsistent ? InconsistentStripes(dg) : 0;
    s->set_nr_cc_errors(errors);
    // Only the repairing policy gets here with an inconsistent DG, so the flag can be cleared and
    // the DG's error mark reset.
    if (inconsistent) dg.flags &= ~tvapi::DGF_INCONSISTENT;
    cc_.dg_error[s->dg_id()] = false;
    Emit(errors ? tvapi::EVS_WARN : tvapi::EVS_INFO, kEvCcDgDone,
         {{"dg_id", id},
          {"result", errors ? "completed and repaired" : "completed"},
          {"errors", std::to_string(errors)}});
    next();
    break;
  }
}

}  // namespace sim
