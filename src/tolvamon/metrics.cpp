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

// NVMe counts data in units of 1,000 sectors of 512 bytes.
constexpr double kDataUnitBytes = 512000;

}  // namespace

std::string SqueezeBlanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    bool blank = c == ' ' || c == '\0';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<MetricFamily> BuildMetrics(const Snapshot* s, const Health* health,
                                       const CollectFacts& collect) {
  Builder b;
  b.Family("tolvamon_collect_success", "gauge",
           "Whether tolvamon's last reading of the management daemon succeeded (1) or not (0).")
      .samples.push_back({{}, s ? 1.0 : 0.0});
  b.Family("tolvamon_collect_duration_seconds", "gauge",
           "How long tolvamon's last reading of the management daemon took.")
      .samples.push_back({{}, collect.seconds});
  b.Family("tolvamon_last_collect_timestamp_seconds", "gauge",
           "When tolvamon last read the management daemon, in seconds since 1970, whether it "
           "succeeded or not: a file that stops changing means the collector stopped.")
      .samples.push_back({{}, static_cast<double>(collect.epoch)});
  b.Family("tolva_build_info", "gauge", "Versions of tolvamon and of the management daemon.")
      .samples.push_back(
          {{{"tolvamon", collect.tolvamon}, {"daemon", s ? s->daemon_version : ""}}, 1});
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

  auto& vd_info = b.Family("tolva_virtual_drive_info", "gauge",
                           "Virtual drives: drive group, name and device path.");
  auto& vd_state = b.Family("tolva_virtual_drive_state", "gauge",
                            "The state of each virtual drive: 1 for its current state, 0 for the "
                            "others.");
  auto& vd_size =
      b.Family("tolva_virtual_drive_size_bytes", "gauge", "Size of each virtual drive.");
  for (const auto& vd : s->vds) {
    Labels l{{"dg", std::to_string(vd.dg_id())}, {"vd", std::to_string(vd.vd_id())}};
    Labels info = l;
    info.emplace_back("name", vd.name());
    info.emplace_back("devpath", vd.dev_path());
    vd_info.samples.push_back({info, 1});
    StateSet(vd_state, l, vd.state(), kDgStates, DgWord);
    vd_size.samples.push_back({l, static_cast<double>(vd.block_num() * tvapi::kBlockBytes)});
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
  auto& pd_used = b.Family("tolva_physical_drive_life_used_ratio", "gauge",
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
  auto& pd_read = b.Family("tolva_physical_drive_data_read_bytes_total", "counter",
                           "Bytes read from each drive by hosts (SMART data units read).");
  auto& pd_written = b.Family("tolva_physical_drive_data_written_bytes_total", "counter",
                              "Bytes written to each drive by hosts (SMART data units written).");
  auto& pd_power_on = b.Family("tolva_physical_drive_power_on_seconds_total", "counter",
                               "Time each drive has been powered on (SMART power-on hours).");
  auto& pd_unsafe = b.Family("tolva_physical_drive_unsafe_shutdowns_total", "counter",
                             "Times each drive lost power without a shutdown notice (SMART).");
  for (const auto& pd : s->pds) {
    std::string id = std::to_string(pd.pd_id());
    Labels l{{"pd", id}};
    pd_info.samples.push_back({{{"pd", id},
                                {"dg", pd.dg_id() >= 0 ? std::to_string(pd.dg_id()) : ""},
                                {"devpath", pd.devpath()},
                                {"slot", pd.slot_id() >= 0 ? std::to_string(pd.slot_id()) : ""},
                                {"model", SqueezeBlanks(pd.model())},
                                {"serial", SqueezeBlanks(pd.serial())},
                                {"nqn", SqueezeBlanks(pd.guid())}},
                               1});
    StateSet(pd_state, l, pd.state(), kPdStates, PdWord);
    pd_cap.samples.push_back({l, static_cast<double>(pd.sector_num() * tvapi::kSectorBytes)});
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
    pd_read.samples.push_back(
        {l, Wide(log.data_units_read_low(), log.data_units_read_high()) * kDataUnitBytes});
    pd_written.samples.push_back(
        {l, Wide(log.data_units_written_low(), log.data_units_written_high()) * kDataUnitBytes});
    pd_power_on.samples.push_back(
        {l, Wide(log.power_on_hours_low(), log.power_on_hours_high()) * 3600});
    pd_unsafe.samples.push_back({l, Wide(log.unsafe_shutdown_low(), log.unsafe_shutdown_high())});
  }

  // A counter, so that increase(tolva_events_total[10m]) > 0 finds new events. Events deleted
  // from the log leave it: Prometheus takes the drop as a reset.
  auto& events =
      b.Family("tolva_events_total", "counter", "Events in the daemon's event log by severity.");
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
  auto& cc_next = b.Family("tolva_consistency_check_next_run_timestamp_seconds", "gauge",
                           "When the next scheduled consistency check starts, in seconds since "
                           "1970; absent when none is scheduled.");
  auto& cc_last =
      b.Family("tolva_drive_group_consistency_check_last_end_timestamp_seconds", "gauge",
               "When the last consistency check of each drive group ended, in seconds "
               "since 1970; absent for a group not checked or whose check was "
               "aborted.");
  if (s->cc) {
    if (s->cc->schedule_mode() != tvapi::CCS_OFF && s->cc->next_schedule_epoch() > 0) {
      cc_next.samples.push_back({{}, static_cast<double>(s->cc->next_schedule_epoch())});
    }
    for (const auto& sub : s->cc->cur_task().sub_tasks()) {
      if (sub.aborted() || sub.end_epoch() <= 0) continue;
      cc_last.samples.push_back(
          {{{"dg", std::to_string(sub.dg_id())}}, static_cast<double>(sub.end_epoch())});
    }
  }
  return b.Take();
}

}  // namespace tolvamon
