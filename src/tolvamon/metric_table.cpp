/*
 * Builds the metric table: rows that pair a family's texts with a Series, whose functions read
 * labels and a value from one kind of object. Labels and state lists are constants above Rows(),
 * so that rows can share them; MetricTable() builds the rows on its first call and keeps them.
 * BuildMetrics walks the rows in order and asks an object for its labels only when it has a value.
 * Without a snapshot it uses the Collection rows alone, so only their functions have to cope with
 * a missing one.
 */
#include "tolvamon/metric_table.h"

#include <algorithm>

#include "tolvamon/metrics.h"
#include "tvapi/id_space.h"
#include "wording/state.h"

namespace tolvamon {
namespace {

using Value = std::optional<double>;
using Vd = tvapi::VirtualDriveAbstract;
using Pd = tvapi::PhysicalDriveAbstract;
using SubTask = tvapi::CCSubTask;

// 128-bit SMART counters as a number (exact up to 2^53).
double Wide(uint64_t low, uint64_t high) {
  // The factor is 2^64, the weight of the high half: low 5 and high 0 give 5, low 0 and high 1
  // give 2^64. Both halves are converted first, so the sum cannot wrap.
  return static_cast<double>(high) * 18446744073709551616.0 + static_cast<double>(low);
}

// NVMe counts data in units of 1,000 sectors of 512 bytes.
constexpr double kDataUnitBytes = 512000;

// Returns Value, not double, so that a lambda ending in Flag(...) has the exact return type
// Series::value asks for; lambdas returning a bare number must spell out `-> Value` instead.
Value Flag(bool b) { return b ? 1.0 : 0.0; }

// The samples of a state set come out in this order, one per entry. An entry with the value 0 must
// stay in the list: AddSample marks it when the current state is not listed, and without it such
// an object would have no sample at 1. Listing a value twice would give two samples with the same
// labels.
constexpr int kDgStateValues[] = {tvapi::DGS_UNKNOWN,
                                  tvapi::DGS_OFFLINE,
                                  tvapi::DGS_OPTIMAL,
                                  tvapi::DGS_DEGRADED,
                                  tvapi::DGS_PARTIALLY_DEGRADED,
                                  tvapi::DGS_RECOVERY,
                                  tvapi::DGS_FAILED,
                                  tvapi::DGS_INIT,
                                  tvapi::DGS_RESYNC,
                                  tvapi::DGS_RESCUE};
// A drive state missing from this list is exported as the entry whose value is 0, so a new state
// needs an entry here to be seen by its own word.
constexpr int kPdStateValues[] = {tvapi::PDS_UNKNOWN,         tvapi::PDS_ONLINE,
                                  tvapi::PDS_HOTSPARE,        tvapi::PDS_FAILED,
                                  tvapi::PDS_OFFLINE,         tvapi::PDS_REBUILD,
                                  tvapi::PDS_MISSING,         tvapi::PDS_UNCONFIGURED_GOOD,
                                  tvapi::PDS_UNCONFIGURED_BAD};
// Virtual drives take the states of drive groups.
constexpr StateEnum kDgStates{kDgStateValues, &wording::DGStateWord};
constexpr StateEnum kPdStates{kPdStateValues, &wording::PDStateWord};

// An ID that may be negative for none: "" then.
std::string IdOrEmpty(int32_t id) { return id >= 0 ? std::to_string(id) : ""; }

// Label functions are plain function pointers, so these lambdas capture nothing and must return
// std::string itself, not something convertible to it.
constexpr Label<Collection> kTolvamonVersion{"tolvamon",
                                             [](const Collection& c) { return c.facts.tolvamon; }};
// A Collection may come without a snapshot; the label is then empty rather than left out, and
// tolva_build_info still tells tolvamon's own version.
constexpr Label<Collection> kDaemonVersion{
    "daemon",
    [](const Collection& c) { return c.snapshot ? c.snapshot->daemon_version : std::string(); }};

// Groups carry the same label name, "dg", in every family that names them, which lets a query join
// families on it.
constexpr Label<Group> kGroupId{"dg", [](const Group& g) { return std::to_string(g.dg.dg_id()); }};
constexpr Label<Group> kGroupMode{"mode",
                                  [](const Group& g) { return wording::DGModeWord(g.dg.mode()); }};

constexpr Label<Activity> kWorkGroup{"dg", [](const Activity& a) { return std::to_string(a.dg); }};
constexpr Label<Activity> kWork{"activity",
                                [](const Activity& a) { return std::string(WorkWord(a.work)); }};

constexpr Label<Vd> kVdGroup{"dg", [](const Vd& vd) { return std::to_string(vd.dg_id()); }};
constexpr Label<Vd> kVdId{"vd", [](const Vd& vd) { return std::to_string(vd.vd_id()); }};
constexpr Label<Vd> kVdName{"name", [](const Vd& vd) { return vd.name(); }};
constexpr Label<Vd> kVdDevpath{"devpath", [](const Vd& vd) { return vd.dev_path(); }};

constexpr Label<Pd> kPdId{"pd", [](const Pd& pd) { return std::to_string(pd.pd_id()); }};
// A negative group ID gives an empty label, while 0 is a real ID and gives "0". Prometheus treats
// an empty label as one that is not there.
constexpr Label<Pd> kPdGroup{"dg", [](const Pd& pd) { return IdOrEmpty(pd.dg_id()); }};
// The group a rebuilding drive is rebuilt for: its ID as the daemon gives it.
constexpr Label<Pd> kRebuiltGroup{"dg", [](const Pd& pd) { return std::to_string(pd.dg_id()); }};
constexpr Label<Pd> kPdDevpath{"devpath", [](const Pd& pd) { return pd.devpath(); }};
constexpr Label<Pd> kPdSlot{"slot", [](const Pd& pd) { return IdOrEmpty(pd.slot_id()); }};
// Model, serial and NQN go through SqueezeBlanks, so padding does not become part of the label:
// "AB  12  " becomes "AB 12".
constexpr Label<Pd> kPdModel{"model", [](const Pd& pd) { return SqueezeBlanks(pd.model()); }};
constexpr Label<Pd> kPdSerial{"serial", [](const Pd& pd) { return SqueezeBlanks(pd.serial()); }};
constexpr Label<Pd> kPdNqn{"nqn", [](const Pd& pd) { return SqueezeBlanks(pd.guid()); }};

// Uses the same name as kPdId, so SMART families can be joined with tolva_physical_drive_info to
// add the model or serial.
constexpr Label<DriveLog> kLogPd{"pd",
                                 [](const DriveLog& d) { return std::to_string(d.pd.pd_id()); }};

constexpr Label<SeverityCount> kSeverity{
    "severity", [](const SeverityCount& n) { return std::string(n.word); }};

constexpr Label<SubTask> kCheckedGroup{"dg",
                                       [](const SubTask& t) { return std::to_string(t.dg_id()); }};

// Each row gives name, type, HELP text, summary and series, in the order of MetricRow's fields; an
// empty summary leaves the help listing without text beside the name. The type in Series<...>
// decides which objects ForEachObject hands to the functions. A row with &kDgStates or &kPdStates
// returns the raw state, which AddSample spreads over one sample per state.
std::vector<MetricRow> Rows() {
  return {
      {"tolvamon_collect_success", "gauge",
       "Whether tolvamon's last reading of the management daemon succeeded (1) or not (0).",
       "whether tolvamon could read the daemon (1, 0)",
       Series<Collection>{{}, [](const Collection& c) { return Flag(c.snapshot != nullptr); }}},
      {"tolvamon_collect_duration_seconds", "gauge",
       "How long tolvamon's last reading of the management daemon took.",
       "how long reading it took",
       Series<Collection>{{}, [](const Collection& c) -> Value { return c.facts.seconds; }}},
      {"tolvamon_last_collect_timestamp_seconds", "gauge",
       "When tolvamon last read the management daemon, in seconds since 1970, whether it "
       "succeeded or not: a file that stops changing means the collector stopped.",
       "when tolvamon last read it",
       Series<Collection>{
           {}, [](const Collection& c) -> Value { return static_cast<double>(c.facts.epoch); }}},
      {"tolva_build_info", "gauge", "Versions of tolvamon and of the management daemon.",
       "the versions",
       Series<Collection>{{kTolvamonVersion, kDaemonVersion},
                          [](const Collection&) -> Value { return 1; }}},
      {"tolva_health_status", "gauge",
       "Health as tolvamon status reports it: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.",
       "the health as status reports it: 0 OK,\n1 WARNING, 2 CRITICAL, 3 UNKNOWN",
       Series<Collection>{{},
                          [](const Collection& c) -> Value {
                            // Both pointers are tested: with no snapshot, or with one that was not
                            // judged, the sample is still written, as UNKNOWN (3), so the family
                            // does not vanish when the daemon cannot be read.
                            Level level =
                                c.snapshot && c.health ? c.health->level : Level::kUnknown;
                            // The enumerator's number is exported as it stands, so kCritical gives
                            // 2; renumbering Level would change what dashboards and alerts read.
                            return static_cast<double>(static_cast<int>(level));
                          }}},

      {"tolva_drive_group_info", "gauge", "Drive groups and their RAID mode.", "",
       Series<Group>{{kGroupId, kGroupMode}, [](const Group&) -> Value { return 1; }}},
      {"tolva_drive_group_state", "gauge",
       "The state of each drive group: 1 for its current state, 0 for the others.", "",
       Series<Group>{{kGroupId}, [](const Group& g) -> Value { return g.dg.state(); }, &kDgStates}},
      {"tolva_drive_group_capacity_bytes", "gauge", "Size of each drive group.", "",
       Series<Group>{{kGroupId},
                     [](const Group& g) -> Value {
                       // Drive groups are sized in blocks, so the factor is kBlockBytes; physical
                       // drives count sectors and use kSectorBytes.
                       return static_cast<double>(g.dg.block_num() * tvapi::kBlockBytes);
                     }}},
      {"tolva_drive_group_free_bytes", "gauge", "Space of each drive group not in VDs.", "",
       Series<Group>{{kGroupId},
                     [](const Group& g) -> Value {
                       return static_cast<double>(g.dg.free_block_num() * tvapi::kBlockBytes);
                     }}},
      {"tolva_drive_group_used_bytes", "gauge", "Space of each drive group in VDs.", "",
       Series<Group>{{kGroupId},
                     [](const Group& g) -> Value {
                       return static_cast<double>(g.dg.used_block_num() * tvapi::kBlockBytes);
                     }}},
      {"tolva_drive_group_virtual_drives", "gauge", "Number of virtual drives of each drive group.",
       "",
       Series<Group>{{kGroupId},
                     [](const Group& g) -> Value { return static_cast<double>(g.dg.vd_num()); }}},
      {"tolva_drive_group_progress_ratio", "gauge",
       "Progress of the running initialisation, resync, rebuild or consistency check of each "
       "drive group, from 0 to 1.",
       "", Series<Activity>{{kWorkGroup, kWork}, [](const Activity& a) { return a.Fraction(); }}},
      {"tolva_drive_group_work_pending", "gauge",
       "Whether the work of a drive group waits for its turn (1) or runs (0).", "",
       Series<Activity>{{kWorkGroup, kWork}, [](const Activity& a) { return Flag(a.pending); }}},
      {"tolva_drive_group_consistency_check_running", "gauge",
       "Whether a consistency check runs on each drive group.", "",
       Series<Group>{{kGroupId}, [](const Group& g) { return Flag(g.dg.cc_running()); }}},
      {"tolva_drive_group_consistency_check_error", "gauge",
       "Whether the last consistency check of each drive group found inconsistencies.", "",
       Series<Group>{{kGroupId}, [](const Group& g) { return Flag(g.dg.cc_error()); }}},
      {"tolva_drive_group_usable_hotspares", "gauge",
       "Usable hotspares of each redundant drive group.", "",
       Series<Group>{{kGroupId},
                     [](const Group& g) -> Value {
                       // Without a judgement the number of spares is not known, so the group has
                       // no sample rather than a misleading 0.
                       if (!g.health) return std::nullopt;
                       auto sp = g.health->spares.find(g.dg.dg_id());
                       // A group without an entry has no sample, whereas one whose entry is empty
                       // has 0, so an alert on 0 concerns only groups the health judgement lists.
                       if (sp == g.health->spares.end()) return std::nullopt;
                       return static_cast<double>(sp->second.size());
                     }}},

      {"tolva_virtual_drive_info", "gauge", "Virtual drives: drive group, name and device path.",
       "",
       Series<Vd>{{kVdGroup, kVdId, kVdName, kVdDevpath}, [](const Vd&) -> Value { return 1; }}},
      {"tolva_virtual_drive_state", "gauge",
       "The state of each virtual drive: 1 for its current state, 0 for the others.", "",
       Series<Vd>{{kVdGroup, kVdId}, [](const Vd& vd) -> Value { return vd.state(); }, &kDgStates}},
      {"tolva_virtual_drive_size_bytes", "gauge", "Size of each virtual drive.", "",
       Series<Vd>{{kVdGroup, kVdId},
                  [](const Vd& vd) -> Value {
                    return static_cast<double>(vd.block_num() * tvapi::kBlockBytes);
                  }}},

      {"tolva_physical_drive_info", "gauge",
       "Physical drives: drive group, device path, slot, model, serial and NQN.", "",
       Series<Pd>{{kPdId, kPdGroup, kPdDevpath, kPdSlot, kPdModel, kPdSerial, kPdNqn},
                  [](const Pd&) -> Value { return 1; }}},
      {"tolva_physical_drive_state", "gauge",
       "The state of each physical drive: 1 for its current state, 0 for the others.", "",
       Series<Pd>{{kPdId}, [](const Pd& pd) -> Value { return pd.state(); }, &kPdStates}},
      {"tolva_physical_drive_capacity_bytes", "gauge", "Size of each physical drive.", "",
       Series<Pd>{{kPdId},
                  [](const Pd& pd) -> Value {
                    return static_cast<double>(pd.sector_num() * tvapi::kSectorBytes);
                  }}},
      {"tolva_physical_drive_rebuild_progress_ratio", "gauge",
       "Progress of the rebuild onto each rebuilding drive, from 0 to 1.", "",
       Series<Pd>{{kPdId, kRebuiltGroup},
                  [](const Pd& pd) -> Value {
                    // Only a rebuilding drive with an end above 0 has a sample; the second test
                    // also keeps the division below from a zero divisor.
                    if (pd.state() != tvapi::PDS_REBUILD || pd.rebuild_end_pos() <= 0) {
                      return std::nullopt;
                    }
                    // Both positions are converted first, as dividing them as integers would give
                    // 0 until the end: 250 of 1000 gives 0.25.
                    double f = static_cast<double>(pd.rebuild_cur_pos()) /
                               static_cast<double>(pd.rebuild_end_pos());
                    // A position past the end, such as 1010 of 1000, is reported as 1, and a
                    // negative one as 0.
                    return std::clamp(f, 0.0, 1.0);
                  }}},
      {"tolva_physical_drive_temperature_celsius", "gauge",
       "Composite temperature of each drive (SMART).", "",
       Series<DriveLog>{
           {kLogPd},
           [](const DriveLog& d) -> Value { return static_cast<double>(d.log.temperature()); }}},
      {"tolva_physical_drive_life_used_ratio", "gauge",
       "Estimated share of each drive's life used (SMART percentage used / 100; may exceed 1).", "",
       Series<DriveLog>{{kLogPd},
                        [](const DriveLog& d) -> Value { return d.log.percent_used() / 100.0; }}},
      {"tolva_physical_drive_available_spare_ratio", "gauge",
       "Remaining spare capacity of each drive (SMART available spare / 100).", "",
       Series<DriveLog>{
           {kLogPd}, [](const DriveLog& d) -> Value { return d.log.available_spare() / 100.0; }}},
      {"tolva_physical_drive_available_spare_threshold_ratio", "gauge",
       "Available spare below which each drive warns (SMART / 100).", "",
       Series<DriveLog>{{kLogPd},
                        [](const DriveLog& d) -> Value { return d.log.spare_thresh() / 100.0; }}},
      {"tolva_physical_drive_critical_warning", "gauge",
       "SMART critical warning bits of each drive; 0 when none is set.", "",
       Series<DriveLog>{{kLogPd},
                        [](const DriveLog& d) -> Value {
                          // The bits are exported together as one number: bits 0 and 2 set give 5.
                          // A query for a single bit has to take the number apart.
                          return static_cast<double>(d.log.critical_warning());
                        }}},
      {"tolva_physical_drive_media_errors_total", "counter",
       "Media and data integrity errors of each drive (SMART).", "",
       Series<DriveLog>{{kLogPd},
                        [](const DriveLog& d) -> Value {
                          return Wide(d.log.media_errors_low(), d.log.media_errors_high());
                        }}},
      {"tolva_physical_drive_data_read_bytes_total", "counter",
       "Bytes read from each drive by hosts (SMART data units read).", "",
       Series<DriveLog>{{kLogPd},
                        [](const DriveLog& d) -> Value {
                          // The halves are joined before scaling, so the product is made in
                          // floating point: 3 units give 1,536,000 bytes, and very large results
                          // are rounded rather than wrapped.
                          return Wide(d.log.data_units_read_low(), d.log.data_units_read_high()) *
                                 kDataUnitBytes;
                        }}},
      {"tolva_physical_drive_data_written_bytes_total", "counter",
       "Bytes written to each drive by hosts (SMART data units written).", "",
       Series<DriveLog>{{kLogPd},
                        [](const DriveLog& d) -> Value {
                          return Wide(d.log.data_units_written_low(),
                                      d.log.data_units_written_high()) *
                                 kDataUnitBytes;
                        }}},
      {"tolva_physical_drive_power_on_seconds_total", "counter",
       "Time each drive has been powered on (SMART power-on hours).", "",
       Series<DriveLog>{{kLogPd},
                        [](const DriveLog& d) -> Value {
                          // Hours become seconds, so the counter moves in steps of 3600: 10 hours
                          // give 36000. A rate over a window shorter than an hour shows either
                          // nothing or a jump.
                          return Wide(d.log.power_on_hours_low(), d.log.power_on_hours_high()) *
                                 3600;
                        }}},
      {"tolva_physical_drive_unsafe_shutdowns_total", "counter",
       "Times each drive lost power without a shutdown notice (SMART).", "",
       Series<DriveLog>{{kLogPd},
                        [](const DriveLog& d) -> Value {
                          return Wide(d.log.unsafe_shutdown_low(), d.log.unsafe_shutdown_high());
                        }}},

      // A counter, so that increase(tolva_events_total[10m]) > 0 finds new events. Events
      // deleted from the log leave it: Prometheus takes the drop as a reset.
      {"tolva_events_total", "counter", "Events in the daemon's event log by severity.",
       "events in the daemon's log",
       Series<SeverityCount>{{kSeverity}, [](const SeverityCount& n) -> Value { return n.count; }}},
      {"tolva_consistency_check_running", "gauge", "Whether a consistency check task runs.", "",
       Series<Snapshot>{
           {}, [](const Snapshot& s) { return Flag(s.cc && s.cc->cur_task().running()); }}},
      {"tolva_consistency_check_next_run_timestamp_seconds", "gauge",
       "When the next scheduled consistency check starts, in seconds since 1970; absent when "
       "none is scheduled.",
       "",
       Series<Snapshot>{{},
                        [](const Snapshot& s) -> Value {
                          // `cc` is tested first because the other conditions read through it.
                          // With the schedule off no time is exported, even if the reply still
                          // holds one.
                          if (!s.cc || s.cc->schedule_mode() == tvapi::CCS_OFF ||
                              s.cc->next_schedule_epoch() <= 0) {
                            return std::nullopt;
                          }
                          return static_cast<double>(s.cc->next_schedule_epoch());
                        }}},
      {"tolva_drive_group_consistency_check_last_end_timestamp_seconds", "gauge",
       "When the last consistency check of each drive group ended, in seconds since 1970; "
       "absent for a group not checked or whose check was aborted.",
       "",
       Series<SubTask>{{kCheckedGroup},
                       [](const SubTask& t) -> Value {
                         // An aborted check has no sample even when it has an end time, so it
                         // cannot pass for a completed one in an alert on age. An end of 0 or less
                         // counts as not ended.
                         if (t.aborted() || t.end_epoch() <= 0) return std::nullopt;
                         return static_cast<double>(t.end_epoch());
                       }}},
  };
}

}  // namespace

// The static local is built once, on the first call, and is const afterwards, so references and
// pointers to rows stay valid; MetricsListing relies on that when it sorts pointers.
const std::vector<MetricRow>& MetricTable() {
  static const std::vector<MetricRow> table = Rows();
  return table;
}

// The generic lambda serves whichever Series the row holds, as all have the same fields. For
// tolva_drive_group_state the loop gives "dg" and the states pointer adds ",state"; a series with
// neither gives "".
std::string LabelNames(const MetricRow& row) {
  return std::visit(
      [](const auto& series) {
        std::string names;
        for (const auto& label : series.labels) {
          names += (names.empty() ? "" : ",") + std::string(label.name);
        }
        // The state label is not among `labels`; AddSample adds it after them, and it is named
        // last here to match.
        if (series.states) names += names.empty() ? "state" : ",state";
        return names;
      },
      row.series);
}

}  // namespace tolvamon
