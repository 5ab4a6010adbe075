/*
 * Turns one StatusInput into a StatusResult, and that result into JSON. JudgeStatus works out the
 * health first, because BuildReport looks up levels, spares and findings in it, and then stores
 * both together. StatusJson reads only the finished report, so it needs neither the input nor the
 * snapshot. A missing snapshot is a normal case: the health is then unknown and the report carries
 * the error with empty lists.
 */
#include "tolvamon/status_result.h"

#include <algorithm>

#include "tvapi/id_space.h"
#include "tvoutput/json_encode.h"
#include "tvutils/event_lines.h"
#include "wording/state.h"

namespace tolvamon {
namespace {

// The document of `status -x --format json`.
struct ProblemsReport {
  // StatusJson fills these members by position, so their order must match its initializer.
  int32_t SchemaVersion = kSchemaVersion;
  std::string Health;
  std::string Error;
  std::vector<Problem> Problems;

  static constexpr auto Fields() {
    using base::Field;
    using T = ProblemsReport;
    return std::tuple{Field("SchemaVersion", &T::SchemaVersion), Field("Health", &T::Health),
                      Field("Error", &T::Error), Field("Problems", &T::Problems)};
  }
};

// Works on its own copy, so the drive's serial number in the snapshot is not changed.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Keeps the order of the findings and serves both the problems and the notes.
std::vector<Problem> Problems(const std::vector<Finding>& findings) {
  std::vector<Problem> out;
  for (const Finding& f : findings) {
    out.push_back(Problem{std::string(LevelWord(f.level)), f.object, f.message});
  }
  return out;
}

// The sub-task status words of a consistency check, as describe consistency_check words them.
std::string SubTaskWord(const tvapi::CCSubTask& t) {
  // The order of the tests decides: an aborted sub-task may also have epochs that would fit one of
  // the words below.
  if (t.aborted()) return "aborted";
  if (t.started_epoch() == 0 && t.end_epoch() == 0) return "pending";
  if (t.started_epoch() > 0 && t.end_epoch() == 0) return "checking";
  return "completed";
}

std::optional<double> SubTaskRatio(const tvapi::CCSubTask& t) {
  if (t.end_pos() == 0) return std::nullopt;
  // Both positions are converted before the division, as whole numbers would give 0 for any
  // unfinished check.
  return std::clamp(static_cast<double>(t.cur_pos()) / static_cast<double>(t.end_pos()), 0.0, 1.0);
}

// The newest `count` events, oldest first, with their rendered lines.
std::vector<size_t> LatestEvents(const StatusInput& in) {
  std::vector<size_t> idx;
  if (!in.snapshot || in.event_count <= 0) return idx;
  size_t n = in.snapshot->events.size();
  // A count larger than the list starts at 0, which avoids an unsigned subtraction below zero: 2
  // events with a count of 5 give indices 0 and 1.
  size_t from = n > static_cast<size_t>(in.event_count) ? n - in.event_count : 0;
  for (size_t i = from; i < n; ++i) idx.push_back(i);
  return idx;
}

StatusReport BuildReport(const StatusInput& in, const Health& h) {
  StatusReport r;
  r.Health = std::string(LevelWord(h.level));
  r.Error = in.error;
  r.Problems = Problems(h.findings);
  r.Notes = Problems(h.notes);
  // What follows needs the snapshot; the members set above do not.
  if (!in.snapshot) return r;
  const Snapshot& s = *in.snapshot;
  for (const auto& dg : s.dgs) {
    DriveGroupStatus d;
    d.DgId = dg.dg_id();
    d.Mode = wording::DGModeWord(dg.mode());
    d.State = wording::GetDGAState(dg).state;
    auto lv = h.dg_level.find(dg.dg_id());
    // An id missing from the health's map becomes unknown, so a gap there cannot pass for a
    // healthy group.
    d.Level = std::string(LevelWord(lv == h.dg_level.end() ? Level::kUnknown : lv->second));
    d.Capacity = dg.block_num() * tvapi::kBlockBytes;
    d.Free = dg.free_block_num() * tvapi::kBlockBytes;
    d.Used = dg.used_block_num() * tvapi::kBlockBytes;
    d.PdIds.assign(dg.pd_ids().begin(), dg.pd_ids().end());
    for (const Progress& p : in.progress) {
      if (p.activity.dg != dg.dg_id()) continue;
      WorkStatus w;
      w.Work = std::string(WorkWord(p.activity.work));
      w.Pending = p.activity.pending;
      if (auto f = p.activity.Fraction()) w.Progress = RatioOf(*f);
      w.RateBytesPerSecond = Rounded(p.estimate.bytes_per_second, 2);
      w.SecondsLeft = Rounded(p.estimate.seconds_left, 2);
      w.PdIds = p.activity.pds;
      d.Work.push_back(std::move(w));
    }
    auto sp = h.spares.find(dg.dg_id());
    // Left null when the health has no entry for the group; an entry with an empty list means that
    // no spare was found.
    if (sp != h.spares.end()) d.Hotspares = sp->second;
    r.DriveGroups.push_back(std::move(d));
  }
  for (const auto& pd : s.pds) {
    PhysicalDriveStatus p;
    p.PdId = pd.pd_id();
    p.DgId = pd.dg_id();
    p.DevicePath = pd.devpath();
    p.SlotId = pd.slot_id();
    p.Serial = TrimRight(pd.serial());
    wording::StateText st = wording::GetPDAState(pd);
    p.State = st.state;
    // Progress is set only for a drive in rebuild whose end position is known, so the division
    // never has a zero divisor.
    if (pd.state() == tvapi::PDS_REBUILD && pd.rebuild_end_pos() > 0) {
      p.Progress = RatioOf(static_cast<double>(pd.rebuild_cur_pos()) /
                           static_cast<double>(pd.rebuild_end_pos()));
    }
    p.Status = st.status;
    auto lv = h.pd_level.find(pd.pd_id());
    p.Level = std::string(LevelWord(lv == h.pd_level.end() ? Level::kUnknown : lv->second));
    r.PhysicalDrives.push_back(std::move(p));
  }
  if (s.cc) {
    CcStatus c;
    const tvapi::CCTask& t = s.cc->cur_task();
    c.Running = t.running();
    c.StartedEpoch = t.started_epoch();
    if (t.running()) {
      for (const auto& sub : t.sub_tasks()) {
        c.SubTasks.push_back(CcSubTaskStatus{sub.dg_id(), SubTaskWord(sub),
                                             RatioOf(SubTaskRatio(sub)), sub.started_epoch(),
                                             sub.end_epoch()});
      }
    }
    // Set whenever the snapshot has a consistency check, running or not; null means that it has
    // none.
    r.ConsistencyCheck = std::move(c);
  }
  for (size_t i : LatestEvents(in)) {
    const tvapi::EventInfo& e = s.events[i];
    r.Events.push_back(
        EventStatus{e.id(), e.epoch(), std::string(tvutils::EventSeverityName(e.severity())),
                    e.event_type(), i < in.event_lines.size() ? in.event_lines[i] : ""});
  }
  return r;
}

}  // namespace

StatusResult JudgeStatus(const StatusInput& in) {
  StatusResult result;
  if (in.snapshot) {
    result.health = Evaluate(*in.snapshot, in.progress, in.options);
  } else {
    // No evaluation takes place without a snapshot, so the findings stay empty and the reason is
    // in the report's Error alone.
    result.health.level = Level::kUnknown;
  }
  result.report = BuildReport(in, result.health);
  return result;
}

std::string StatusJson(const StatusResult& result, bool problems_only) {
  const StatusReport& r = result.report;
  tvoutput::JsonWriter w;
  if (problems_only) {
    // Copies from the full report, so both documents agree on health, error and problems.
    tvoutput::WriteJson(w, ProblemsReport{r.SchemaVersion, r.Health, r.Error, r.Problems});
  } else {
    tvoutput::WriteJson(w, r);
  }
  // If the writer is not ok, its partial text is dropped and only the line feed is returned.
  return (w.ok() ? w.str() : std::string()) + "\n";
}

}  // namespace tolvamon
