/*
 * Turns a status result into a monitoring plugin's text: the verdict, the first finding and, after
 * a '|', the performance data. PrintProblems puts that same line first and then lists the findings
 * one per line. Findings and errors pass through OneLine, so a '|' or line break in them cannot be
 * taken for the line's own structure.
 */
#include "tolvamon/status_plugin_line.h"

#include <algorithm>
#include <cstdio>

#include "tolvamon/level.h"

namespace tolvamon {
namespace {

// The performance data: degraded and failed groups, the progress of each group's work, and each
// drive's temperature with the warning limit, as `'label'=value[UOM];[warn];[crit];[min];[max]`.
std::string PerfData(const StatusInput& in) {
  // Needs a snapshot; StatusLine returns before this call when there is none.
  const Snapshot& s = *in.snapshot;
  int degraded = 0, failed = 0;
  // Rebuilding groups in DGS_RECOVERY count as degraded, offline and rescue ones as failed. Other
  // states add to neither, but the group still counts in the maximum.
  for (const auto& dg : s.dgs) {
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
  // The warning and critical fields stay empty: one degraded group of four gives
  // "degraded_groups=1;;;0;4".
  std::string out = "degraded_groups=" + std::to_string(degraded) + ";;;0;" + groups +
                    " failed_groups=" + std::to_string(failed) + ";;;0;" + groups;
  for (const Progress& p : in.progress) {
    auto f = p.activity.Fraction();
    // Work without a known fraction is left out rather than shown as 0%.
    if (!f) continue;
    char value[32];
    // A fraction of 0.4567 becomes "45.67". The clamp keeps the value within the 0 and 100 written
    // as its limits.
    std::snprintf(value, sizeof value, "%.2f", std::clamp(*f * 100, 0.0, 100.0));
    // Labels are plain words (no blank, quote or '='): they need no quoting.
    out += " dg" + std::to_string(p.activity.dg) + "_" + std::string(WorkWord(p.activity.work)) +
           "=" + value + "%;;;0;100";
  }
  for (const auto& pd : s.pds) {
    // Logs exist only if the snapshot was collected with `smart`; drives without one get no
    // temperature.
    auto smart = s.smart.find(pd.pd_id());
    if (smart == s.smart.end()) continue;
    out += " pd" + std::to_string(pd.pd_id()) +
           "_temperature=" + std::to_string(smart->second.temperature()) + ";" +
           std::to_string(in.options.temperature_limit);
  }
  return out;
}

}  // namespace

std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters. "a|b" becomes "a/b", and a line feed becomes a blank.
    unsigned char u = static_cast<unsigned char>(c);
    out += c == '|' ? '/' : (u < 0x20 || u == 0x7f) ? ' ' : c;
  }
  return out;
}

std::string StatusLine(const StatusInput& in, const StatusResult& result) {
  const Health& h = result.health;
  std::string line = "TOLVA " + std::string(LevelWord(h.level)) + " - ";
  // Without a snapshot there is nothing to measure, so the line ends after the error, with no '|'.
  if (!in.snapshot) return line + OneLine(in.error);
  if (h.findings.empty()) {
    line += kAllHealthy;
  } else {
    line += OneLine(h.findings.front().message);
    if (h.findings.size() > 1) {
      // Two findings give "(1 more problem)", three give "(2 more problems)".
      line += " (" + std::to_string(h.findings.size() - 1) + " more problem" +
              (h.findings.size() > 2 ? "s" : "") + ")";
    }
  }
  return line + " | " + PerfData(in);
}

// The first finding appears twice, in the status line and in the list. Without findings only the
// status line is printed.
void PrintProblems(std::ostream& out, const StatusInput& in, const StatusResult& result) {
  out << StatusLine(in, result) << "\n";
  for (const Finding& f : result.health.findings)
    out << LevelWord(f.level) << ": " << OneLine(f.message) << "\n";
}

}  // namespace tolvamon
