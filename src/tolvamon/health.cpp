/*
 * Turns a snapshot of the arrays into findings, notes and one overall level. Evaluate walks the
 * drive groups first and the physical drives second, taking a base level from the state and
 * raising it for failed consistency checks, missing spares or SMART trouble. Findings gather in
 * one list in the order met, are then put in order of gravity, and only that final list sets the
 * overall level. The functions keep no state between calls; all they need comes in through the
 * snapshot, the progress list and the options.
 */
#include "tolvamon/health.h"

#include <algorithm>

#include "tvapi/id_space.h"
#include "wording/state.h"

namespace tolvamon {
namespace {

// Strips trailing blanks and NULs, so a serial made only of padding becomes empty and Evaluate
// leaves it out of the message.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string DgName(const tvapi::DriveGroupAbstract& dg) {
  return "DG" + std::to_string(dg.dg_id()) + " (" + wording::DGModeWord(dg.mode()) + ")";
}

// "PD2 FAILED, PD5 MISSING": the members that do not serve.
std::string AbsentMembers(const Snapshot& s, int32_t dg) {
  std::string out;
  for (const auto& pd : s.pds) {
    if (pd.dg_id() != dg) continue;
    // A rebuilding member counts as serving here, so it is not listed among the absent.
    if (pd.state() == tvapi::PDS_ONLINE || pd.state() == tvapi::PDS_REBUILD) continue;
    if (!out.empty()) out += ", ";
    out += "PD" + std::to_string(pd.pd_id()) + " " + wording::PDStateWord(pd.state());
  }
  return out;
}

// The smallest capacity among the group's present members, in bytes; 0 when none is known.
uint64_t SmallestMember(const Snapshot& s, int32_t dg) {
  uint64_t least = 0;
  for (const auto& pd : s.pds) {
    // A size of 0 means unknown; letting it through would make every spare look large enough.
    if (pd.dg_id() != dg || pd.sector_num() == 0) continue;
    uint64_t bytes = pd.sector_num() * tvapi::kSectorBytes;
    if (least == 0 || bytes < least) least = bytes;
  }
  return least;
}

// A spare counts when it has a role in s.spares, is in the HOTSPARE state, is global or assigned
// to this group, and is no smaller than the group's smallest known member. For members of 4 TB and
// 8 TB, a 4 TB spare passes and a 2 TB one does not. When no member's size is known, the size test
// is skipped.
std::vector<uint32_t> UsableSpares(const Snapshot& s, int32_t dg) {
  std::vector<uint32_t> out;
  uint64_t need = SmallestMember(s, dg);
  for (const auto& pd : s.pds) {
    auto role = s.spares.find(pd.pd_id());
    if (role == s.spares.end() || pd.state() != tvapi::PDS_HOTSPARE) continue;
    const SpareRole& r = role->second;
    bool for_dg = r.global || std::find(r.dgs.begin(), r.dgs.end(), dg) != r.dgs.end();
    if (!for_dg) continue;
    if (need != 0 && pd.sector_num() * tvapi::kSectorBytes < need) continue;
    out.push_back(pd.pd_id());
  }
  return out;
}

// The result points into the caller's vector, so it must not outlive it; null when that work is
// not listed for the group.
const Progress* FindProgress(const std::vector<Progress>& progress, int32_t dg, Work work) {
  for (const Progress& p : progress) {
    if (p.activity.dg == dg && p.activity.work == work) return &p;
  }
  return nullptr;
}

}  // namespace

Level DriveGroupLevel(int state, Level degraded) {
  switch (state) {
    case tvapi::DGS_OPTIMAL:
    case tvapi::DGS_INIT:
      return Level::kOk;
    case tvapi::DGS_DEGRADED:
      return degraded;
    case tvapi::DGS_PARTIALLY_DEGRADED:
    case tvapi::DGS_RECOVERY:
    case tvapi::DGS_RESYNC:
      return Level::kWarning;
    case tvapi::DGS_FAILED:
    case tvapi::DGS_OFFLINE:
    case tvapi::DGS_RESCUE:
      return Level::kCritical;
    default:
      return Level::kUnknown;
  }
}

Level PhysicalDriveLevel(int state) {
  switch (state) {
    case tvapi::PDS_ONLINE:
    case tvapi::PDS_HOTSPARE:
    case tvapi::PDS_UNCONFIGURED_GOOD:
    case tvapi::PDS_REBUILD:
      return Level::kOk;
    case tvapi::PDS_OFFLINE:
    case tvapi::PDS_FAILED:
    case tvapi::PDS_UNCONFIGURED_BAD:
      return Level::kWarning;
    case tvapi::PDS_MISSING:
      return Level::kCritical;
    default:
      return Level::kUnknown;
  }
}

DriveHealth SmartHealth(const tvapi::NVMeSMARTLog& log, uint32_t temperature_limit) {
  DriveHealth h;
  std::string reasons;
  // Reasons pile up while the level only gets graver: bits 0x0c at 75°C with a limit of 70 give
  // CRITICAL and "reliability degraded; read-only; temperature 75°C is over 70°C".
  auto add = [&](Level level, const std::string& why) {
    h.level = Graver(h.level, level);
    reasons += (reasons.empty() ? "" : "; ") + why;
  };
  const uint32_t bits = log.critical_warning();
  if (bits & 0x01) {
    add(Level::kCritical, "available spare " + std::to_string(log.available_spare()) +
                              "% is below its threshold of " + std::to_string(log.spare_thresh()) +
                              "%");
  }
  if (bits & 0x04) add(Level::kCritical, "reliability degraded");
  if (bits & 0x08) add(Level::kCritical, "read-only");
  if (bits & 0x10) add(Level::kCritical, "volatile memory backup failed");
  // The measured value goes first and the drive's own bit is only the fallback, so heat is named
  // once. A reading equal to the limit does not count as over it.
  if (log.temperature() > temperature_limit) {
    add(Level::kWarning, "temperature " + std::to_string(log.temperature()) + "°C is over " +
                             std::to_string(temperature_limit) + "°C");
  } else if (bits & kTemperatureWarningBit) {
    add(Level::kWarning, "temperature beyond the drive's threshold");
  }
  // 90 still passes and 91 warns; NVMe lets this figure go beyond 100.
  if (log.percent_used() > kLifeUsedLimit) {
    add(Level::kWarning, std::to_string(log.percent_used()) + "% of its rated life used");
  }
  h.reason = reasons;
  return h;
}

// A mode not listed here counts as not redundant, so Evaluate neither looks for its spares nor
// mentions their lack.
bool IsRedundant(int mode) {
  return mode == tvapi::DGM_RAID1 || mode == tvapi::DGM_RAID10 || mode == tvapi::DGM_RAID5 ||
         mode == tvapi::DGM_RAID6;
}

Health Evaluate(const Snapshot& s, const std::vector<Progress>& progress,
                const HealthOptions& options) {
  Health h;
  std::vector<Finding> found;
  auto add = [&](Level level, std::string object, std::string message) {
    found.push_back(Finding{level, std::move(object), std::move(message)});
  };

  for (const auto& dg : s.dgs) {
    const int32_t id = dg.dg_id();
    const std::string obj = "DG" + std::to_string(id);
    const std::string word = wording::DGStateWord(dg.state());
    // Starts from the state alone; the checks below can raise it before it is stored in dg_level.
    Level level = DriveGroupLevel(dg.state(), options.degraded);
    std::string detail;
    switch (dg.state()) {
      case tvapi::DGS_RECOVERY:
      case tvapi::DGS_RESYNC: {
        Work w = dg.state() == tvapi::DGS_RECOVERY ? Work::kRebuild : Work::kResync;
        // Without a matching progress entry the detail stays empty and the message ends after the
        // state word.
        if (const Progress* p = FindProgress(progress, id, w)) {
          detail = ProgressSentence(*p);
          if (!p->activity.pds.empty()) {
            detail += " onto";
            for (uint32_t pd : p->activity.pds) detail += " PD" + std::to_string(pd);
          }
        }
        break;
      }
      default:
        if (level != Level::kOk) detail = AbsentMembers(s, id);
        break;
    }
    if (level == Level::kUnknown) {
      add(level, obj, DgName(dg) + " is in state " + word + ", which tolvamon does not know");
    } else if (level != Level::kOk) {
      add(level, obj, DgName(dg) + " is " + word + (detail.empty() ? "" : ": " + detail));
    }
    if (dg.cc_error()) {
      add(Level::kWarning, obj, DgName(dg) + ": the consistency check found inconsistencies");
      // Raised here as well as in the finding, so that an OPTIMAL group with inconsistencies does
      // not show as OK in dg_level.
      level = Graver(level, Level::kWarning);
    }
    // A failed, offline or rescued group has nothing left to rebuild; a degraded one still can.
    bool lost = DriveGroupLevel(dg.state(), Level::kWarning) == Level::kCritical;
    // `lost` is worked out with WARNING for a degraded group, because options.degraded is CRITICAL
    // by default and would make every degraded group count as lost, just when a spare matters
    // most.
    if (IsRedundant(dg.mode()) && !lost) {
      h.spares[id] = UsableSpares(s, id);
      // The entry stays even when empty: an empty list means no spare was found, a missing key
      // that the group was not checked.
      if (h.spares[id].empty()) {
        const std::string text = DgName(dg) + " has no usable hotspare";
        if (options.require_spare) {
          add(Level::kWarning, obj, text);
          level = Graver(level, Level::kWarning);
        } else {
          // Goes straight to the notes, past `found`, so it cannot affect the overall level.
          h.notes.push_back(Finding{Level::kOk, obj, text});
        }
      }
    }
    h.dg_level[id] = level;
  }

  for (const auto& pd : s.pds) {
    Level level = PhysicalDriveLevel(pd.state());
    std::string name = "PD" + std::to_string(pd.pd_id());
    std::string where;
    // A negative group ID means the drive is in no group.
    if (pd.dg_id() >= 0) where = "DG" + std::to_string(pd.dg_id());
    std::string serial = TrimRight(pd.serial());
    if (!serial.empty()) where += (where.empty() ? "" : ", ") + ("serial " + serial);
    const std::string who = name + (where.empty() ? "" : " (" + where + ")");
    auto smart = s.smart.find(pd.pd_id());
    // SMART is consulted only when the state itself is OK, so a failed drive gets one finding, for
    // its state.
    if (level == Level::kOk && smart != s.smart.end()) {
      // A drive that serves but reports trouble is seen before its group degrades. Data at risk
      // on a member is CRITICAL; on a spare or a free drive, which holds no data yet, a WARNING.
      DriveHealth dh = SmartHealth(smart->second, options.temperature_limit);
      bool member = pd.state() == tvapi::PDS_ONLINE || pd.state() == tvapi::PDS_REBUILD;
      if (dh.level == Level::kCritical && !member) dh.level = Level::kWarning;
      if (dh.level != Level::kOk) {
        h.pd_level[pd.pd_id()] = dh.level;
        add(dh.level, name, who + " is " + wording::PDStateWord(pd.state()) + ": " + dh.reason);
        // Skips the lines below, which would overwrite the SMART level in pd_level with the
        // state's OK.
        continue;
      }
    }
    h.pd_level[pd.pd_id()] = level;
    if (level == Level::kOk) continue;
    std::string text = who + " is " + wording::PDStateWord(pd.state());
    if (pd.state() == tvapi::PDS_UNCONFIGURED_BAD) text += ": marked bad, replace or delete it";
    if (level == Level::kUnknown) text += ", a state tolvamon does not know";
    add(level, name, text);
  }

  // Gravest first; the order of discovery within a level.
  for (Level l : {Level::kCritical, Level::kWarning, Level::kUnknown}) {
    // One pass per level keeps the order of discovery within it. A finding whose level is not in
    // the loop's list would be dropped and would not count in h.level either.
    for (const Finding& f : found) {
      if (f.level == l) h.findings.push_back(f);
    }
  }
  // With no findings the level stays at its default, OK.
  for (const Finding& f : h.findings) h.level = Graver(h.level, f.level);
  return h;
}

}  // namespace tolvamon
