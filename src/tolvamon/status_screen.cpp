/*
 * Writes a judged status as plain text to the caller's stream, one section after another.
 * Findings, group modes and states, the consistency check and events come from the result, while
 * running work and physical drives are read from the input's progress list and snapshot. The two
 * tables are first collected as vectors of row structs, which describe their own columns through
 * Fields(), and then handed to the table printer. Message texts and device paths pass through
 * OneLine on the way out.
 */
#include "tolvamon/status_screen.h"

#include <cstdio>

#include "common/time_text.h"
#include "tolvamon/status_plugin_line.h"
#include "tvoutput/table.h"
#include "wording/state.h"

namespace tolvamon {
namespace {

// Table rows of the text screen.
struct DriveGroupRow {
  int32_t DgId = 0;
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

// DgId and SlotId are text, unlike PdId, so that a drive without a group or slot can show "N/A".
struct PhysicalDriveRow {
  uint32_t PdId = 0;
  std::string DgId, DevicePath, SlotId, State;

  static constexpr auto Fields() {
    using base::Field;
    using T = PhysicalDriveRow;
    return std::tuple{Field("PdId", &T::PdId, "PD ID"), Field("DgId", &T::DgId, "DG ID"),
                      Field("DevicePath", &T::DevicePath, "Device Path"),
                      Field("SlotId", &T::SlotId, "Slot ID"), Field("State", &T::State, "State")};
  }
};

// Zero is a valid ID: 0 gives "0", while -1 or any other negative number gives "N/A".
std::string IdOrNA(int32_t id) { return id >= 0 ? std::to_string(id) : "N/A"; }

// The separator depends on whether anything was written yet, so 3 and 7 give "PD3, PD7".
std::string SpareText(const std::vector<uint32_t>& ids) {
  if (ids.empty()) return "none";
  std::string s;
  for (uint32_t id : ids) s += (s.empty() ? "PD" : ", PD") + std::to_string(id);
  return s;
}

}  // namespace

void PrintScreen(std::ostream& out, const StatusInput& in, const StatusResult& result) {
  const Health& h = result.health;
  const StatusReport& r = result.report;
  out << StatusLine(in, result) << "\n\nProblems:";
  if (h.findings.empty()) out << " none";
  out << "\n";
  for (const Finding& f : h.findings) {
    std::string word(LevelWord(f.level));
    // Exactly ten characters, so the messages line up; a longer word would be cut.
    word.resize(10, ' ');
    out << "  " << word << OneLine(f.message) << "\n";
  }
  if (!h.notes.empty()) {
    out << "\nNotes:\n";
    for (const Finding& f : h.notes) out << "  " << OneLine(f.message) << "\n";
  }
  // The snapshot pointer must be set, as it is used without a check from here on.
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
        // The dash keeps the four cells in step. If the first activity has no rate and the second
        // has one, Rate becomes a dash, then the value; without the dash, the value would move up
        // beside the first activity.
        cell += (cell.empty() ? "" : "\n") + (v.empty() ? "-" : v);
      };
      join(row.Work, std::string(WorkWord(p.activity.work)));
      join(row.Progress, p.activity.pending ? "pending" : PercentText(p.activity));
      join(row.Rate, RateText(p.estimate));
      join(row.TimeLeft, EtaText(p.estimate));
    }
    // An absent list shows "-", an empty one "none".
    row.Hotspares = d.Hotspares ? SpareText(*d.Hotspares) : "-";
    rows.push_back(std::move(row));
  }
  tvoutput::PrintTable(rows, 0, false, out);

  std::vector<PhysicalDriveRow> pds;
  for (const auto& pd : s.pds) {
    // Drives are listed unless their state is one of these three, so a newly introduced state
    // shows up by default.
    if (pd.state() == tvapi::PDS_ONLINE || pd.state() == tvapi::PDS_HOTSPARE ||
        pd.state() == tvapi::PDS_UNCONFIGURED_GOOD) {
      continue;
    }
    // Values follow the member order of the struct. Four of them are strings, so a swapped pair
    // would still compile.
    pds.push_back(PhysicalDriveRow{pd.pd_id(), IdOrNA(pd.dg_id()), OneLine(pd.devpath()),
                                   IdOrNA(pd.slot_id()),
                                   wording::PDStateText(wording::GetPDAState(pd))});
  }
  out << "\nPhysical drives needing attention:";
  if (pds.empty()) out << " none";
  out << "\n";
  tvoutput::PrintTable(pds, 0, false, out);

  out << "\nConsistency check: ";
  if (!r.ConsistencyCheck || !r.ConsistencyCheck->Running) {
    out << "not running\n";
  } else {
    out << "running since " << common::TimeText(r.ConsistencyCheck->StartedEpoch) << "\n";
    for (const CcSubTaskStatus& t : r.ConsistencyCheck->SubTasks) {
      out << "  DG" << t.DgId << ": " << t.Status;
      if (t.Status == "checking" && t.Progress) {
        char buf[32];
        // Progress is a fraction: 0.452 prints as " 45.20%".
        std::snprintf(buf, sizeof buf, " %.2f%%", *t.Progress * 100);
        out << buf;
      }
      out << "\n";
    }
  }

  // A count of zero drops the whole section, heading included.
  if (in.event_count > 0) {
    out << "\nLatest events (WARNING and above, last 24 hours):";
    if (r.Events.empty()) out << " none";
    out << "\n";
    for (const EventStatus& e : r.Events) out << "  " << OneLine(e.Message) << "\n";
  }
}

}  // namespace tolvamon
