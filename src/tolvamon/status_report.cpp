/*
 * Judges one snapshot of the drive groups and drives and writes it as a text screen, a short list
 * of problems or a JSON document. PrintStatus is the entry: it works out the health first, because
 * the renderers take levels and findings from it, and then picks one renderer. BuildReport copies
 * snapshot, progress and health into plain records whose Fields() name the members for output.
 * JSON writes those records as they are, while the screen picks from them and formats rates and
 * times from the input. PerfData and PrintScreen read the snapshot without testing for it, so
 * their callers must rule out a missing one.
 */
#include "tolvamon/status_report.h"

#include <algorithm>
#include <cmath>

#include "common/time_text.h"
#include "tolvamon/run.h"
#include "tvapi/id_space.h"
#include "tvoutput/json_encode.h"
#include "tvoutput/table.h"
#include "tvutils/event_lines.h"
#include "wording/state.h"

namespace tolvamon {
namespace {

// A finding as text. Problems() fills it by position and its members are all strings, so a changed
// member order would still compile but put texts under the wrong names.
struct Problem {
  std::string Level;
  std::string Object;
  std::string Message;

  static constexpr auto Fields() {
    using base::Field;
    return std::tuple{Field("Level", &Problem::Level), Field("Object", &Problem::Object),
                      Field("Message", &Problem::Message)};
  }
};

struct WorkStatus {
  std::string Work;
  bool Pending = false;
  // Null when the activity yields no fraction, which keeps an unknown progress apart from 0.
  std::optional<double> Progress;  // 0 to 1
  std::optional<double> RateBytesPerSecond;
  std::optional<double> SecondsLeft;
  std::vector<uint32_t> PdIds;  // drives being rebuilt

  static constexpr auto Fields() {
    using base::Field;
    using T = WorkStatus;
    return std::tuple{Field("Work", &T::Work),
                      Field("Pending", &T::Pending),
                      Field("Progress", &T::Progress),
                      Field("RateBytesPerSecond", &T::RateBytesPerSecond),
                      Field("SecondsLeft", &T::SecondsLeft),
                      Field("PdIds", &T::PdIds)};
  }
};

struct DriveGroupStatus {
  int32_t DgId = 0;
  std::string Mode;
  std::string State;
  std::string Level;
  // Capacity, Free and Used are in bytes; the snapshot counts blocks.
  uint64_t Capacity = 0;
  uint64_t Free = 0;
  uint64_t Used = 0;
  std::vector<int32_t> PdIds;
  std::vector<WorkStatus> Work;
  // An empty list is not the same as null: the screen shows "none" for the first and "-" for the
  // second.
  std::optional<std::vector<uint32_t>> Hotspares;  // null: not a redundant group that can use one

  static constexpr auto Fields() {
    using base::Field;
    using T = DriveGroupStatus;
    return std::tuple{Field("DgId", &T::DgId),         Field("Mode", &T::Mode),
                      Field("State", &T::State),       Field("Level", &T::Level),
                      Field("Capacity", &T::Capacity), Field("Free", &T::Free),
                      Field("Used", &T::Used),         Field("PdIds", &T::PdIds),
                      Field("Work", &T::Work),         Field("Hotspares", &T::Hotspares)};
  }
};

struct PhysicalDriveStatus {
  uint32_t PdId = 0;
  // Signed, unlike PdId, because a negative id stands for no group.
  int32_t DgId = -1;
  std::string DevicePath;
  int32_t SlotId = -1;
  std::string Serial;
  std::string State;
  std::optional<double> Progress;  // the rebuild onto the drive, 0 to 1
  std::string Status;
  std::string Level;

  static constexpr auto Fields() {
    using base::Field;
    using T = PhysicalDriveStatus;
    return std::tuple{Field("PdId", &T::PdId),
                      Field("DgId", &T::DgId),
                      Field("DevicePath", &T::DevicePath),
                      Field("SlotId", &T::SlotId),
                      Field("Serial", &T::Serial),
                      Field("State", &T::State),
                      Field("Progress", &T::Progress),
                      Field("Status", &T::Status),
                      Field("Level", &T::Level)};
  }
};

// BuildReport fills this by position, and both epochs have the same type, so the member order
// matters.
struct CcSubTaskStatus {
  uint32_t DgId = 0;
  std::string Status;              // "pending", "checking", "completed", "aborted"
  std::optional<double> Progress;  // 0 to 1
  int64_t StartedEpoch = 0;
  int64_t EndEpoch = 0;

  static constexpr auto Fields() {
    using base::Field;
    using T = CcSubTaskStatus;
    return std::tuple{Field("DgId", &T::DgId), Field("Status", &T::Status),
                      Field("Progress", &T::Progress), Field("StartedEpoch", &T::StartedEpoch),
                      Field("EndEpoch", &T::EndEpoch)};
  }
};

struct CcStatus {
  bool Running = false;
  int64_t StartedEpoch = 0;
  // Filled only while the check runs; otherwise empty, even when the snapshot holds a task.
  std::vector<CcSubTaskStatus> SubTasks;

  static constexpr auto Fields() {
    using base::Field;
    return std::tuple{Field("Running", &CcStatus::Running),
                      Field("StartedEpoch", &CcStatus::StartedEpoch),
                      Field("SubTasks", &CcStatus::SubTasks)};
  }
};

struct EventStatus {
  uint64_t Id = 0;
  uint64_t Epoch = 0;
  std::string Severity;
  uint64_t EventType = 0;
  // The rendered line from the input, not a field of the event; empty when the input has no line
  // at the event's index.
  std::string Message;

  static constexpr auto Fields() {
    using base::Field;
    using T = EventStatus;
    return std::tuple{Field("Id", &T::Id), Field("Epoch", &T::Epoch),
                      Field("Severity", &T::Severity), Field("EventType", &T::EventType),
                      Field("Message", &T::Message)};
  }
};

// The document of `status -x --format json`.
struct ProblemsReport {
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

// The document of `status --format json`.
struct StatusReport {
  int32_t SchemaVersion = kSchemaVersion;
  std::string Health;
  std::string Error;
  std::vector<Problem> Problems;
  // Kept apart from Problems: notes do not count in the status line, and -x leaves them out in
  // text and JSON alike.
  std::vector<Problem> Notes;
  std::vector<DriveGroupStatus> DriveGroups;
  std::vector<PhysicalDriveStatus> PhysicalDrives;
  std::optional<CcStatus> ConsistencyCheck;
  std::vector<EventStatus> Events;

  static constexpr auto Fields() {
    using base::Field;
    using T = StatusReport;
    return std::tuple{Field("SchemaVersion", &T::SchemaVersion),
                      Field("Health", &T::Health),
                      Field("Error", &T::Error),
                      Field("Problems", &T::Problems),
                      Field("Notes", &T::Notes),
                      Field("DriveGroups", &T::DriveGroups),
                      Field("PhysicalDrives", &T::PhysicalDrives),
                      Field("ConsistencyCheck", &T::ConsistencyCheck),
                      Field("Events", &T::Events)};
  }
};

// Table rows of the text screen.
struct DriveGroupRow {
  int32_t DgId = 0;
  // Ready-made text. Work, Progress, Rate and TimeLeft can hold several lines, one for each
  // activity of the group, and the nth line of each cell belongs to the same activity.
  std::string Mode, State, Work, Progress, Rate, TimeLeft, Hotspares;

  static constexpr auto Fields() {
    using base::Field;
    using T = DriveGroupRow;
    return std::tuple{Field("DgId", &T::DgId, "DG ID"),
                      Field("Mode", &T::Mode, "Mode"),
                      Field("State", &T::State, "State"),
                      Field("Work", &T::Work, "Work"),
                      Field("Progress", &T::Progress, "Progress"),
                      Field("Rate", &T::Rate, "Rate"),
                      Field("TimeLeft", &T::TimeLeft, "Time Left"),
                      Field("Hotspares", &T::Hotspares, "Hotspares")};
  }
};

struct PhysicalDriveRow {
  uint32_t PdId = 0;
  // DgId and SlotId are text here, so that a negative id can show as "N/A".
  std::string DgId, DevicePath, SlotId, State;

  static constexpr auto Fields() {
    using base::Field;
    using T = PhysicalDriveRow;
    return std::tuple{Field("PdId", &T::PdId, "PD ID"), Field("DgId", &T::DgId, "DG ID"),
                      Field("DevicePath", &T::DevicePath, "Device Path"),
                      Field("SlotId", &T::SlotId, "Slot ID"), Field("State", &T::State, "State")};
  }
};

// Drops the blanks and NUL bytes that pad the end of a serial number: "AB12" followed by two
// blanks becomes "AB12". Blanks inside the text stay.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string IdOrNA(int32_t id) { return id >= 0 ? std::to_string(id) : "N/A"; }

std::vector<Problem> Problems(const std::vector<Finding>& findings) {
  std::vector<Problem> out;
  for (const Finding& f : findings) {
    out.push_back(Problem{std::string(LevelWord(f.level)), f.object, f.message});
  }
  return out;
}

// Ids 3 and 7 give "PD3, PD7"; an empty list gives "none".
std::string SpareText(const std::vector<uint32_t>& ids) {
  if (ids.empty()) return "none";
  std::string s;
  for (uint32_t id : ids) s += (s.empty() ? "PD" : ", PD") + std::to_string(id);
  return s;
}

// The sub-task status words of a consistency check, as describe consistency_check words them.
std::string SubTaskWord(const tvapi::CCSubTask& t) {
  // Tested before the times, so an aborted sub-task is called that whatever its epochs say. After
  // it, 0 means "not yet": started 100 and end 0 is "checking", started 100 and end 200 is
  // "completed".
  if (t.aborted()) return "aborted";
  if (t.started_epoch() == 0 && t.end_epoch() == 0) return "pending";
  if (t.started_epoch() > 0 && t.end_epoch() == 0) return "checking";
  return "completed";
}

std::optional<double> SubTaskRatio(const tvapi::CCSubTask& t) {
  // Without an end position there is nothing to divide by, so the ratio is unknown rather than 0.
  // Otherwise position 25 of 100 gives 0.25, and a position past the end is held at 1.
  if (t.end_pos() == 0) return std::nullopt;
  return std::clamp(static_cast<double>(t.cur_pos()) / static_cast<double>(t.end_pos()), 0.0, 1.0);
}

// The newest `count` events, oldest first, with their rendered lines.
std::vector<size_t> LatestEvents(const StatusInput& in) {
  std::vector<size_t> idx;
  // A count of 0 or less must return here, since the cast to size_t below would turn a negative
  // one into a huge number.
  if (!in.snapshot || in.event_count <= 0) return idx;
  size_t n = in.snapshot->events.size();
  // Takes the tail of the list, so the events must be stored oldest first. With 10 events and a
  // count of 3, from is 7 and the indices are 7, 8 and 9; with 2 events it is 0 and both are
  // taken.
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
  // Without a snapshot the report ends here: health, error and findings are set, the lists stay
  // empty and ConsistencyCheck stays null.
  if (!in.snapshot) return r;
  const Snapshot& s = *in.snapshot;
  for (const auto& dg : s.dgs) {
    DriveGroupStatus d;
    d.DgId = dg.dg_id();
    d.Mode = wording::DGModeWord(dg.mode());
    d.State = wording::GetDGAState(dg).state;
    auto lv = h.dg_level.find(dg.dg_id());
    // A group that the health has no level for is reported as unknown, not as healthy.
    d.Level = std::string(LevelWord(lv == h.dg_level.end() ? Level::kUnknown : lv->second));
    d.Capacity = dg.block_num() * tvapi::kBlockBytes;
    d.Free = dg.free_block_num() * tvapi::kBlockBytes;
    d.Used = dg.used_block_num() * tvapi::kBlockBytes;
    d.PdIds.assign(dg.pd_ids().begin(), dg.pd_ids().end());
    // The progress list covers the groups together, so each group picks out its own entries. A
    // group can have several, and they keep the list's order.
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
    // Only groups with an entry in the health's spares get a list, which may be empty; the others
    // keep null.
    auto sp = h.spares.find(dg.dg_id());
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
    // The positions count only during a rebuild, and the test for an end above 0 prevents a
    // division by zero. In other states Progress stays null.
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
    // The sub-tasks of a task that is not running are left out, though its start time is still
    // reported.
    if (t.running()) {
      for (const auto& sub : t.sub_tasks()) {
        c.SubTasks.push_back(CcSubTaskStatus{sub.dg_id(), SubTaskWord(sub),
                                             RatioOf(SubTaskRatio(sub)), sub.started_epoch(),
                                             sub.end_epoch()});
      }
    }
    r.ConsistencyCheck = std::move(c);
  }
  // The index serves both the snapshot's events and their rendered lines, which is why the two
  // must be in the same order. The size test covers a shorter list of lines.
  for (size_t i : LatestEvents(in)) {
    const tvapi::EventInfo& e = s.events[i];
    r.Events.push_back(
        EventStatus{e.id(), e.epoch(), std::string(tvutils::EventSeverityName(e.severity())),
                    e.event_type(), i < in.event_lines.size() ? in.event_lines[i] : ""});
  }
  return r;
}

// The performance data: degraded and failed groups, the progress of each group's work, and each
// drive's temperature with the warning limit, as `'label'=value[UOM];[warn];[crit];[min];[max]`.
std::string PerfData(const StatusInput& in) {
  const Snapshot& s = *in.snapshot;
  int degraded = 0, failed = 0;
  for (const auto& dg : s.dgs) {
    // A group in recovery counts as degraded, and an offline one or one in rescue as failed.
    // Groups in other states count in neither sum but still in the total.
    switch (dg.state()) {
      case tvapi::DGS_DEGRADED:
      case tvapi::DGS_PARTIALLY_DEGRADED:
      case tvapi::DGS_RECOVERY:
        ++degraded;
        break;
      case tvapi::DGS_FAILED:
      case tvapi::DGS_OFFLINE:
      case tvapi::DGS_RESCUE:
        ++failed;
        break;
      default:
        break;
    }
  }
  const std::string groups = std::to_string(s.dgs.size());
  // The empty fields are the warning and critical limits, then come minimum 0 and the number of
  // groups as maximum. Three groups, one degraded and one offline, give "degraded_groups=1;;;0;3
  // failed_groups=1;;;0;3".
  std::string out = "degraded_groups=" + std::to_string(degraded) + ";;;0;" + groups +
                    " failed_groups=" + std::to_string(failed) + ";;;0;" + groups;
  for (const Progress& p : in.progress) {
    auto f = p.activity.Fraction();
    // Work without a known fraction gets no entry, since a 0 would read as a measured value.
    if (!f) continue;
    char value[32];
    // A fraction of 0.4567 becomes "45.67". The clamp keeps the value within the 0 to 100 declared
    // after it.
    std::snprintf(value, sizeof value, "%.2f", std::clamp(*f * 100, 0.0, 100.0));
    // Labels are plain words (no blank, quote or '='): they need no quoting.
    out += " dg" + std::to_string(p.activity.dg) + "_" + std::string(WorkWord(p.activity.work)) +
           "=" + value + "%;;;0;100";
  }
  for (const auto& pd : s.pds) {
    auto smart = s.smart.find(pd.pd_id());
    // A drive without SMART data has no temperature entry at all.
    if (smart == s.smart.end()) continue;
    out += " pd" + std::to_string(pd.pd_id()) +
           "_temperature=" + std::to_string(smart->second.temperature()) + ";" +
           std::to_string(in.options.temperature_limit);
  }
  return out;
}

// Text for a line of the report: one line, and no '|', which would begin the performance data in
// the status line and in a plugin's long output after it; no control character, so no escape
// sequence either (a drive's serial number and an event's text are the daemon's to say). Every
// text of the daemon's in the report gets it.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative, pass the test
    // below 0x20 and turn into blanks, which would destroy UTF-8 text.
    unsigned char u = static_cast<unsigned char>(c);
    out += c == '|' ? '/' : (u < 0x20 || u == 0x7f) ? ' ' : c;
  }
  return out;
}

// The first line, as monitoring plugins begin: "TOLVA <LEVEL> - <what> | <performance data>".
std::string StatusLine(const StatusInput& in, const Health& h) {
  std::string line = "TOLVA " + std::string(LevelWord(h.level)) + " - ";
  // Must come before PerfData, which reads the snapshot. A run without one shows the error and has
  // no performance data.
  if (!in.snapshot) return line + OneLine(in.error);
  if (h.findings.empty()) {
    line += kAllHealthy;
  } else {
    // The first finding is the headline, so the order of the findings decides what is shown here.
    // The rest are only counted: three findings add " (2 more problems)", two add " (1 more
    // problem)".
    line += OneLine(h.findings.front().message);
    if (h.findings.size() > 1) {
      line += " (" + std::to_string(h.findings.size() - 1) + " more problem" +
              (h.findings.size() > 2 ? "s" : "") + ")";
    }
  }
  return line + " | " + PerfData(in);
}

// The headline's finding is listed again below with its level, so the lines after the first hold
// the full set. With no findings the status line stands alone.
void PrintProblems(std::ostream& out, const StatusInput& in, const Health& h) {
  out << StatusLine(in, h) << "\n";
  for (const Finding& f : h.findings)
    out << LevelWord(f.level) << ": " << OneLine(f.message) << "\n";
}

// Needs a snapshot; PrintStatus sends a run without one to PrintProblems.
void PrintScreen(std::ostream& out, const StatusInput& in, const Health& h) {
  const StatusReport r = BuildReport(in, h);
  out << StatusLine(in, h) << "\n\nProblems:";
  if (h.findings.empty()) out << " none";
  out << "\n";
  for (const Finding& f : h.findings) {
    std::string word(LevelWord(f.level));
    // Pads the level to a column of 10 so that the messages line up; a longer word would be cut.
    word.resize(10, ' ');
    out << "  " << word << OneLine(f.message) << "\n";
  }
  if (!h.notes.empty()) {
    out << "\nNotes:\n";
    for (const Finding& f : h.notes) out << "  " << OneLine(f.message) << "\n";
  }
  const Snapshot& s = *in.snapshot;

  out << "\nDrive groups:";
  if (s.dgs.empty()) out << " none";
  out << "\n";
  std::vector<DriveGroupRow> rows;
  for (const DriveGroupStatus& d : r.DriveGroups) {
    DriveGroupRow row;
    row.DgId = d.DgId;
    row.Mode = d.Mode;
    row.State = d.State;
    for (const Progress& p : in.progress) {
      if (p.activity.dg != d.DgId) continue;
      // Several kinds of work at once take one line each within the cells.
      auto join = [](std::string& cell, const std::string& v) {
        // An empty value becomes "-" so that every activity adds a line to each cell. Skipping it
        // would shift the later lines against those in the neighbouring cells.
        cell += (cell.empty() ? "" : "\n") + (v.empty() ? "-" : v);
      };
      join(row.Work, std::string(WorkWord(p.activity.work)));
      join(row.Progress, p.activity.pending ? "pending" : PercentText(p.activity));
      join(row.Rate, RateText(p.estimate));
      join(row.TimeLeft, EtaText(p.estimate));
    }
    row.Hotspares = d.Hotspares ? SpareText(*d.Hotspares) : "-";
    rows.push_back(std::move(row));
  }
  tvoutput::PrintTable(rows, 0, false, out);

  std::vector<PhysicalDriveRow> pds;
  for (const auto& pd : s.pds) {
    // Drives are chosen by state alone, not by health level: an online drive is left out even if a
    // finding names it. The JSON document lists all drives.
    if (pd.state() == tvapi::PDS_ONLINE || pd.state() == tvapi::PDS_HOTSPARE ||
        pd.state() == tvapi::PDS_UNCONFIGURED_GOOD) {
      continue;
    }
    pds.push_back(PhysicalDriveRow{pd.pd_id(), IdOrNA(pd.dg_id()), OneLine(pd.devpath()),
                                   IdOrNA(pd.slot_id()),
                                   wording::PDStateText(wording::GetPDAState(pd))});
  }
  out << "\nPhysical drives needing attention:";
  if (pds.empty()) out << " none";
  out << "\n";
  tvoutput::PrintTable(pds, 0, false, out);

  out << "\nConsistency check: ";
  // No consistency check in the snapshot and one that is not running read the same here; the JSON
  // document tells them apart.
  if (!r.ConsistencyCheck || !r.ConsistencyCheck->Running) {
    out << "not running\n";
  } else {
    out << "running since " << common::TimeText(r.ConsistencyCheck->StartedEpoch) << "\n";
    for (const CcSubTaskStatus& t : r.ConsistencyCheck->SubTasks) {
      out << "  DG" << t.DgId << ": " << t.Status;
      // The percentage is shown only during checking: a ratio of 0.5 gives " 50.00%". Pending,
      // completed and aborted sub-tasks show the word alone.
      if (t.Status == "checking" && t.Progress) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " %.2f%%", *t.Progress * 100);
        out << buf;
      }
      out << "\n";
    }
  }

  // A count of 0 drops the whole section, while a positive count with no events prints "none".
  if (in.event_count > 0) {
    out << "\nLatest events (WARNING and above, last 24 hours):";
    if (r.Events.empty()) out << " none";
    out << "\n";
    for (const EventStatus& e : r.Events) out << "  " << OneLine(e.Message) << "\n";
  }
}

}  // namespace

Level PrintStatus(std::ostream& out, const StatusInput& in) {
  Health h;
  if (in.snapshot) {
    h = Evaluate(*in.snapshot, in.progress, in.options);
  } else {
    h.level = Level::kUnknown;
  }
  // The JSON format is tested first, as it can also report a missing snapshot through its Error
  // member.
  if (JsonFormat()) {
    tvoutput::JsonWriter w;
    if (in.problems_only) {
      tvoutput::WriteJson(w, ProblemsReport{kSchemaVersion, std::string(LevelWord(h.level)),
                                            in.error, Problems(h.findings)});
    } else {
      tvoutput::WriteJson(w, BuildReport(in, h));
    }
    out << (w.ok() ? w.str() : std::string()) << "\n";
  } else if (in.problems_only || !in.snapshot) {
    PrintProblems(out, in, h);
  } else {
    // Reached only with a snapshot, which the screen depends on.
    PrintScreen(out, in, h);
  }
  out.flush();
  return h.level;
}

}  // namespace tolvamon
