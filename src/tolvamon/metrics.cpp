#include "tolvamon/metrics.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <iterator>
#include <string>

#include "tolvamon/activity.h"
#include "tvapi/id_space.h"
#include "wording/state.h"

namespace tolvamon {
namespace {

using Labels = std::vector<std::pair<std::string, std::string>>;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// 128-bit SMART counters as a number (exact up to 2^53).
double Wide(uint64_t low, uint64_t high) {
  return static_cast<double>(high) * 18446744073709551616.0 + static_cast<double>(low);
}

// Families stay where they are while more are added (references to them are held).
class Builder {
 public:
  MetricFamily& Family(const std::string& name, const std::string& type, const std::string& help) {
    families_.push_back(MetricFamily{name, help, type, {}});
    return families_.back();
  }
  std::vector<MetricFamily> Take() {
    return std::vector<MetricFamily>(std::make_move_iterator(families_.begin()),
                                     std::make_move_iterator(families_.end()));
  }

 private:
  std::deque<MetricFamily> families_;
};

// One series per value of a state enumeration, 1 for the current one: the state-set pattern, so
// that an alert can ask for one state by name. A value the enumeration does not name counts as
// "unknown".
template <class Values>
void StateSet(MetricFamily& f, const Labels& base, int current, const Values& values,
              std::string (*word)(int)) {
  bool named = false;
  for (int v : values) named = named || v == current;
  for (int v : values) {
    Labels l = base;
    l.emplace_back("state", Lower(word(v)));
    bool is = named ? v == current : v == 0;
    f.samples.push_back(MetricSample{l, is ? 1.0 : 0.0});
  }
}

const int kDgStates[] = {tvapi::DGS_UNKNOWN,
                         tvapi::DGS_OFFLINE,
                         tvapi::DGS_OPTIMAL,
                         tvapi::DGS_DEGRADED,
                         tvapi::DGS_PARTIALLY_DEGRADED,
                         tvapi::DGS_RECOVERY,
                         tvapi::DGS_FAILED,
                         tvapi::DGS_INIT,
                         tvapi::DGS_RESYNC,
                         tvapi::DGS_RESCUE};
const int kPdStates[] = {tvapi::PDS_UNKNOWN,         tvapi::PDS_ONLINE,
                         tvapi::PDS_HOTSPARE,        tvapi::PDS_FAILED,
                         tvapi::PDS_OFFLINE,         tvapi::PDS_REBUILD,
                         tvapi::PDS_MISSING,         tvapi::PDS_UNCONFIGURED_GOOD,
                         tvapi::PDS_UNCONFIGURED_BAD};

std::string DgWord(int v) { return wording::DGStateWord(v); }
std::string PdWord(int v) { return wording::PDStateWord(v); }

struct SeverityCount {
  int value;
  const char* word;
};
const SeverityCount kSeverities[] = {{tvapi::EVS_INFO, "info"},
                                     {tvapi::EVS_WARN, "warning"},
                                     {tvapi::EVS_ERROR, "error"},
                                     {tvapi::EVS_CRITICAL, "critical"},
                                     {tvapi::EVS_FATAL, "fatal"}};

}  // namespace

std::vector<MetricFamily> BuildMetrics(const Snapshot* s, const Health* health,
                                       double scrape_seconds) {
  Builder b;
  b.Family("tolva_scrape_success", "gauge",
           "Whether the last read of the management daemon succeeded (1) or not (0).")
      .samples.push_back({{}, s ? 1.0 : 0.0});
  b.Family("tolva_scrape_duration_seconds", "gauge",
           "How long the last read of the management daemon took.")
      .samples.push_back({{}, scrape_seconds});
  Level level = s && health ? health->level : Level::kUnknown;
  b.Family("tolva_health_status", "gauge",
           "Health as tolvamon status reports it: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.")
      .samples.push_back({{}, static_cast<double>(static_cast<int>(level))});
  if (!s) return b.Take();

  auto& dg_info = b.Family("tolva_drive_group_info", "gauge", "Drive groups and their RAID mode.");
  auto& dg_state = b.Family("tolva_drive_group_state", "gauge",
                            "The state of each drive group: 1 for its current state, 0 for the "
                            "others.");
  auto& dg_cap = b.Family("tolva_drive_group_capacity_bytes", "gauge", "Size of each drive group.");
  auto& dg_free =
      b.Family("tolva_drive_group_free_bytes", "gauge", "Space of each drive group not in VDs.");
  auto& dg_used =
      b.Family("tolva_drive_group_used_bytes", "gauge", "Space of each drive group in VDs.");
  auto& dg_vds = b.Family("tolva_drive_group_virtual_drives", "gauge",
                          "Number of virtual drives of each drive group.");
  auto& dg_progress = b.Family("tolva_drive_group_progress_ratio", "gauge",
                               "Progress of the running initialisation, resync, rebuild or "
                               "consistency check of each drive group, from 0 to 1.");
  auto& dg_pending = b.Family("tolva_drive_group_work_pending", "gauge",
                              "Whether the work of a drive group waits for its turn (1) or runs "
                              "(0).");
  auto& dg_cc = b.Family("tolva_drive_group_consistency_check_running", "gauge",
                         "Whether a consistency check runs on each drive group.");
  auto& dg_cc_err = b.Family("tolva_drive_group_consistency_check_error", "gauge",
                             "Whether the last consistency check of each drive group found "
                             "inconsistencies.");
  auto& dg_spares = b.Family("tolva_drive_group_usable_hotspares", "gauge",
                             "Usable hotspares of each redundant drive group.");
  for (const auto& dg : s->dgs) {
    std::string id = std::to_string(dg.dg_id());
    Labels l{{"dg", id}};
    dg_info.samples.push_back({{{"dg", id}, {"mode", wording::DGModeWord(dg.mode())}}, 1});
    StateSet(dg_state, l, dg.state(), kDgStates, DgWord);
    dg_cap.samples.push_back({l, static_cast<double>(dg.block_num() * tvapi::kBlockBytes)});
    dg_free.samples.push_back({l, static_cast<double>(dg.free_block_num() * tvapi::kBlockBytes)});
    dg_used.samples.push_back({l, static_cast<double>(dg.used_block_num() * tvapi::kBlockBytes)});
    dg_vds.samples.push_back({l, static_cast<double>(dg.vd_num())});
    dg_cc.samples.push_back({l, dg.cc_running() ? 1.0 : 0.0});
    dg_cc_err.samples.push_back({l, dg.cc_error() ? 1.0 : 0.0});
    if (health) {
      auto sp = health->spares.find(dg.dg_id());
      if (sp != health->spares.end()) {
        dg_spares.samples.push_back({l, static_cast<double>(sp->second.size())});
      }
    }
  }
  for (const Activity& a : Activities(*s)) {
    Labels l{{"dg", std::to_string(a.dg)}, {"activity", std::string(WorkWord(a.work))}};
    if (auto f = a.Fraction()) dg_progress.samples.push_back({l, *f});
    dg_pending.samples.push_back({l, a.pending ? 1.0 : 0.0});
  }

  auto& pd_info = b.Family("tolva_physical_drive_info", "gauge",
                           "Physical drives: drive group, device path, slot, model, serial and "
                           "NQN.");
  auto& pd_state = b.Family("tolva_physical_drive_state", "gauge",
                            "The state of each physical drive: 1 for its current state, 0 for "
                            "the others.");
  auto& pd_cap =
      b.Family("tolva_physical_drive_capacity_bytes", "gauge", "Size of each physical drive.");
  auto& pd_rebuild = b.Family("tolva_physical_drive_rebuild_progress_ratio", "gauge",
                              "Progress of the rebuild onto each rebuilding drive, from 0 to 1.");
  auto& pd_temp = b.Family("tolva_physical_drive_temperature_celsius", "gauge",
                           "Composite temperature of each drive (SMART).");
  auto& pd_used = b.Family("tolva_physical_drive_percentage_used_ratio", "gauge",
                           "Estimated share of each drive's life used (SMART percentage used / "
                           "100; may exceed 1).");
  auto& pd_spare = b.Family("tolva_physical_drive_available_spare_ratio", "gauge",
                            "Remaining spare capacity of each drive (SMART available spare / "
                            "100).");
  auto& pd_spare_th = b.Family("tolva_physical_drive_available_spare_threshold_ratio", "gauge",
                               "Available spare below which each drive warns (SMART / 100).");
  auto& pd_warn = b.Family("tolva_physical_drive_critical_warning", "gauge",
                           "SMART critical warning bits of each drive; 0 when none is set.");
  auto& pd_media = b.Family("tolva_physical_drive_media_errors_total", "counter",
                            "Media and data integrity errors of each drive (SMART).");
  for (const auto& pd : s->pds) {
    std::string id = std::to_string(pd.pd_id());
    Labels l{{"pd", id}};
    pd_info.samples.push_back({{{"pd", id},
                                {"dg", pd.dg_id() >= 0 ? std::to_string(pd.dg_id()) : ""},
                                {"devpath", pd.devpath()},
                                {"slot", pd.slot_id() >= 0 ? std::to_string(pd.slot_id()) : ""},
                                {"model", TrimRight(pd.model())},
                                {"serial", TrimRight(pd.serial())},
                                {"nqn", TrimRight(pd.guid())}},
                               1});
    StateSet(pd_state, l, pd.state(), kPdStates, PdWord);
    pd_cap.samples.push_back({l, static_cast<double>(pd.sector_num() * kSectorBytes)});
    if (pd.state() == tvapi::PDS_REBUILD && pd.rebuild_end_pos() > 0) {
      double f =
          static_cast<double>(pd.rebuild_cur_pos()) / static_cast<double>(pd.rebuild_end_pos());
      pd_rebuild.samples.push_back(
          {{{"pd", id}, {"dg", std::to_string(pd.dg_id())}}, std::clamp(f, 0.0, 1.0)});
    }
    auto smart = s->smart.find(pd.pd_id());
    if (smart == s->smart.end()) continue;
    const tvapi::NVMeSMARTLog& log = smart->second;
    pd_temp.samples.push_back({l, static_cast<double>(log.temperature())});
    pd_used.samples.push_back({l, log.percent_used() / 100.0});
    pd_spare.samples.push_back({l, log.available_spare() / 100.0});
    pd_spare_th.samples.push_back({l, log.spare_thresh() / 100.0});
    pd_warn.samples.push_back({l, static_cast<double>(log.critical_warning())});
    pd_media.samples.push_back({l, Wide(log.media_errors_low(), log.media_errors_high())});
  }

  auto& events = b.Family("tolva_event_log_entries", "gauge",
                          "Entries of the daemon's event log by severity.");
  for (const SeverityCount& sev : kSeverities) {
    double n =
        static_cast<double>(std::count_if(s->events.begin(), s->events.end(), [&](const auto& e) {
          return e.severity() == sev.value;
        }));
    events.samples.push_back({{{"severity", sev.word}}, n});
  }
  double other =
      static_cast<double>(std::count_if(s->events.begin(), s->events.end(), [](const auto& e) {
        for (const SeverityCount& sev : kSeverities) {
          if (e.severity() == sev.value) return false;
        }
        return true;
      }));
  events.samples.push_back({{{"severity", "unknown"}}, other});

  auto& cc = b.Family("tolva_consistency_check_running", "gauge",
                      "Whether a consistency check task runs.");
  cc.samples.push_back({{}, s->cc && s->cc->cur_task().running() ? 1.0 : 0.0});
  return b.Take();
}

}  // namespace tolvamon
