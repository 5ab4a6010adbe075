/*
 * Checks the metrics that tolvamon exposes to a scraper, from the snapshot to the finished text.
 * BuildMetrics turns a snapshot, its health and the facts of the collection into families,
 * RenderExposition writes them out, and the tests look for exact sample lines in the result. Each
 * rendered text also goes through a checker of the format's own rules. The table of families is
 * the common reference: both the built families and the help of the metrics command are compared
 * with it. The last two tests cover a state without a name and a daemon that could not be read.
 */
#include "tolvamon/metrics.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "fixture.h"
#include "tolvamon/commands.h"

namespace tolvamon {
namespace {

using testing::AddDg;
using testing::AddPd;
using testing::AddSpare;

// Checks the rules a scraper relies on: every sample line belongs to the family whose HELP and
// TYPE came just before, names and label names are valid, and no series appears twice.
void CheckExposition(const std::string& text) {
  // These patterns are used with regex_match, so a line must fit as a whole; stray text before or
  // after fails it.
  static const std::regex kHelp(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .*)");
  static const std::regex kType(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (gauge|counter))");
  // A label value may hold any character except a bare quote or backslash, which must be escaped.
  // The value is a number, NaN or a signed Inf.
  static const std::regex kSample(
      R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="([^"\\]|\\.)*",?)*\})? (-?[0-9.e+]+|NaN|[+-]Inf))");
  std::istringstream in(text);
  std::string line, family;
  std::set<std::string> series, families;
  while (std::getline(in, line)) {
    std::smatch m;
    // A HELP line opens a family, and its TYPE line is read right here, so the loop itself never
    // meets a well-placed TYPE line. One that stands elsewhere falls through to the sample check
    // and fails.
    if (std::regex_match(line, m, kHelp)) {
      family = m[1];
      EXPECT_TRUE(families.insert(family).second) << "family twice: " << family;
      // A failed ASSERT leaves this function but not the test that called it, which goes on to its
      // own expectations.
      ASSERT_TRUE(std::getline(in, line));
      ASSERT_TRUE(std::regex_match(line, m, kType)) << line;
      EXPECT_EQ(m[1], family);
      continue;
    }
    ASSERT_TRUE(std::regex_match(line, m, kSample)) << line;
    EXPECT_EQ(m[1], family) << line;
    // The series is the line without its value. The cut is at the last space because label values
    // may hold spaces too, as in model="KS-NV4200 2GB".
    EXPECT_TRUE(series.insert(line.substr(0, line.rfind(' '))).second) << "twice: " << line;
  }
}

// Finds a complete line, so that a value of 1 does not match 17. The newline required in front
// rules out the very first line, which is a HELP line and not a sample.
bool Has(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos;
}

TEST(Metrics, ArraysAsGauges) {
  // The snapshot has to give every family in the table at least one sample, which is checked
  // below. A new row in the table therefore needs data here as well.
  Snapshot s;
  auto& dg = AddDg(s, 0, tvapi::DGM_RAID5, tvapi::DGS_RECOVERY, {0, 1, 3});
  dg.set_rebuilding_dg_id(0);
  dg.set_cc_error(true);
  // The trailing blanks are dropped from the model label.
  AddPd(s, 0, 0, tvapi::PDS_ONLINE).set_model("KS-NV4200 2GB   ");
  AddPd(s, 1, 0, tvapi::PDS_ONLINE);
  auto& bad = AddPd(s, 2, -1, tvapi::PDS_UNCONFIGURED_BAD);
  bad.set_serial("S2  ");
  // Three things happen to this text on its way into the nqn label: runs of blanks shrink to one,
  // the blanks at the end go, and the quotes are escaped.
  bad.set_guid("nqn.x  \"y\"   KS  2GB   ");
  auto& rb = AddPd(s, 3, 0, tvapi::PDS_REBUILD);
  // Position 1 of 4 gives the ratio 0.25, both for the drive and for the rebuild of its group.
  rb.set_rebuild_cur_pos(1);
  rb.set_rebuild_end_pos(4);
  AddSpare(s, 4, SpareRole{true, {}});
  tvapi::NVMeSMARTLog log;
  log.set_temperature(41);
  // Percentages become ratios: 3 is written as 0.03, the spare of 100 as 1 and its threshold of 10
  // as 0.1.
  log.set_percent_used(3);
  log.set_available_spare(100);
  log.set_spare_thresh(10);
  // PD0 is an online member, so this bit makes the overall health CRITICAL, written as 2. The
  // recovering group alone would give a WARNING.
  log.set_critical_warning(4);
  log.set_media_errors_low(17);
  // Counters are converted to base units: 3 data units of 512,000 bytes are 1536000 bytes, and 2
  // hours below are 7200 seconds.
  log.set_data_units_read_low(3);
  log.set_data_units_written_low(1);
  log.set_power_on_hours_low(2);
  log.set_unsafe_shutdown_low(5);
  s.smart[0] = log;
  auto& vd = s.vds.emplace_back();
  vd.set_dg_id(0);
  vd.set_vd_id(2);
  vd.set_name("db");
  vd.set_dev_path("/dev/tvd0n2");
  // Blocks count 4096 bytes each, hence the expected size of 409600.
  vd.set_block_num(100);
  vd.set_state(tvapi::DGS_RECOVERY);
  s.daemon_version = "2.4.1-sim";
  s.cc.emplace();
  s.cc->set_schedule_mode(tvapi::CCS_WEEKLY);
  s.cc->set_next_schedule_epoch(1800000000);
  // Both parts of the check carry an end time, so the check counts as not running and its gauge is
  // 0.
  auto* done = s.cc->mutable_cur_task()->add_sub_tasks();
  done->set_dg_id(0);
  done->set_end_epoch(1790000000);
  auto* aborted = s.cc->mutable_cur_task()->add_sub_tasks();
  aborted->set_dg_id(1);
  aborted->set_end_epoch(1790000001);
  aborted->set_aborted(true);
  // Two events share a severity to show that they are counted, and 7 is no named severity and
  // lands in "unknown". No event is an error, yet that series is still written, with 0.
  for (auto sev : {tvapi::EVS_INFO, tvapi::EVS_INFO, tvapi::EVS_WARN, tvapi::EVS_CRITICAL,
                   static_cast<tvapi::EventSeverity>(7)}) {
    s.events.emplace_back().set_severity(sev);
  }
  std::vector<Progress> progress;
  // The rate estimate stays empty; the progress ratio does not need it.
  for (const Activity& a : Activities(s)) progress.push_back({a, {}});
  Health h = Evaluate(s, progress, {});
  const std::vector<MetricFamily> families = BuildMetrics(&s, &h, {0.125, 1797000000, "9.9.9"});
  // Every family of the table, in its order, with samples of this snapshot.
  ASSERT_EQ(families.size(), MetricTable().size());
  for (size_t i = 0; i < families.size(); ++i) {
    EXPECT_EQ(families[i].name, MetricTable()[i].name);
    EXPECT_FALSE(families[i].samples.empty()) << families[i].name;
  }
  std::string text = RenderExposition(families);
  CheckExposition(text);
  // One line or more for each family, with label order and number format included. A state is
  // written as one series per known state, 1 for the current one and 0 for the others, so DG0 has
  // "recovery" at 1 and "optimal" at 0. Free and used bytes add up to the capacity: 2457600 and
  // 1638400 make 4096000.
  for (const char* line : {
           "tolvamon_collect_success 1",
           "tolvamon_collect_duration_seconds 0.125",
           "tolvamon_last_collect_timestamp_seconds 1797000000",
           "tolva_build_info{tolvamon=\"9.9.9\",daemon=\"2.4.1-sim\"} 1",
           // PD0 serves with a critical warning: data at risk.
           "tolva_health_status 2",
           "tolva_drive_group_info{dg=\"0\",mode=\"RAID5\"} 1",
           "tolva_drive_group_state{dg=\"0\",state=\"recovery\"} 1",
           "tolva_drive_group_state{dg=\"0\",state=\"optimal\"} 0",
           "tolva_drive_group_state{dg=\"0\",state=\"partially_degraded\"} 0",
           "tolva_drive_group_capacity_bytes{dg=\"0\"} 4096000",
           "tolva_drive_group_free_bytes{dg=\"0\"} 2457600",
           "tolva_drive_group_used_bytes{dg=\"0\"} 1638400",
           "tolva_drive_group_progress_ratio{dg=\"0\",activity=\"rebuild\"} 0.25",
           "tolva_drive_group_work_pending{dg=\"0\",activity=\"rebuild\"} 0",
           "tolva_drive_group_consistency_check_error{dg=\"0\"} 1",
           "tolva_drive_group_usable_hotspares{dg=\"0\"} 1",
           "tolva_physical_drive_info{pd=\"0\",dg=\"0\",devpath=\"/dev/nvme0n1\",slot=\"0\","
           "model=\"KS-NV4200 2GB\",serial=\"\",nqn=\"\"} 1",
           "tolva_physical_drive_info{pd=\"2\",dg=\"\",devpath=\"/dev/nvme2n1\",slot=\"2\","
           "model=\"\",serial=\"S2\",nqn=\"nqn.x \\\"y\\\" KS 2GB\"} 1",
           "tolva_physical_drive_state{pd=\"2\",state=\"unconfigured_bad\"} 1",
           "tolva_physical_drive_capacity_bytes{pd=\"0\"} 2048000000",
           "tolva_physical_drive_rebuild_progress_ratio{pd=\"3\",dg=\"0\"} 0.25",
           "tolva_physical_drive_temperature_celsius{pd=\"0\"} 41",
           "tolva_physical_drive_life_used_ratio{pd=\"0\"} 0.03",
           "tolva_physical_drive_available_spare_ratio{pd=\"0\"} 1",
           "tolva_physical_drive_available_spare_threshold_ratio{pd=\"0\"} 0.1",
           "tolva_physical_drive_critical_warning{pd=\"0\"} 4",
           "tolva_physical_drive_media_errors_total{pd=\"0\"} 17",
           // Data units of 512,000 bytes.
           "tolva_physical_drive_data_read_bytes_total{pd=\"0\"} 1536000",
           "tolva_physical_drive_data_written_bytes_total{pd=\"0\"} 512000",
           "tolva_physical_drive_power_on_seconds_total{pd=\"0\"} 7200",
           "tolva_physical_drive_unsafe_shutdowns_total{pd=\"0\"} 5",
           "tolva_virtual_drive_info{dg=\"0\",vd=\"2\",name=\"db\",devpath=\"/dev/tvd0n2\"} 1",
           "tolva_virtual_drive_state{dg=\"0\",vd=\"2\",state=\"recovery\"} 1",
           "tolva_virtual_drive_size_bytes{dg=\"0\",vd=\"2\"} 409600",
           "tolva_events_total{severity=\"info\"} 2",
           "tolva_events_total{severity=\"warning\"} 1",
           "tolva_events_total{severity=\"error\"} 0",
           "tolva_events_total{severity=\"critical\"} 1",
           "tolva_events_total{severity=\"unknown\"} 1",
           "tolva_consistency_check_running 0",
           "tolva_consistency_check_next_run_timestamp_seconds 1800000000",
           "tolva_drive_group_consistency_check_last_end_timestamp_seconds{dg=\"0\"} 1790000000",
       }) {
    EXPECT_TRUE(Has(text, line)) << line << "\n" << text;
  }
  // Drives without a SMART log have no SMART series; an aborted check is no last check.
  EXPECT_EQ(text.find("tolva_physical_drive_temperature_celsius{pd=\"1\"}"), std::string::npos);
  EXPECT_EQ(text.find("last_end_timestamp_seconds{dg=\"1\"}"), std::string::npos);
}

// tolvamon metrics --help (and so tolvamon(1)) lists every family of the table once, with its
// labels; the families of drive groups together, though the time of the last check is written
// last; a family's words beside it in one column.
TEST(Metrics, TheHelpListsEveryFamilyWithItsLabels) {
  cli::Command cmd;
  // Define fills in the command, including the long help that is read next.
  NewMetricsCommand()->Define(cmd);
  const std::string help = cmd.long_help;
  for (const MetricRow& row : MetricTable()) {
    const std::string labels = LabelNames(row);
    const std::string entry = "\n  " + row.name + (labels.empty() ? "" : "{" + labels + "}");
    size_t at = help.find(entry);
    ASSERT_NE(at, std::string::npos) << entry;
    // The entry must end here. Otherwise a name without labels would also be found as the
    // beginning of a longer name.
    EXPECT_TRUE(help[at + entry.size()] == '\n' || help[at + entry.size()] == ' ') << entry;
    // Searching on from one character past the first match finds a second listing, if there is
    // one.
    EXPECT_EQ(help.find(entry, at + 1), std::string::npos) << entry;
  }
  for (const char* lines : {
           "\n  tolva_drive_group_usable_hotspares{dg}\n"
           "  tolva_drive_group_consistency_check_last_end_timestamp_seconds{dg}\n"
           "  tolva_virtual_drive_info{dg,vd,name,devpath}\n",
           "\n  tolva_build_info{tolvamon,daemon}         the versions\n"
           "  tolva_health_status                       the health as status reports it: 0 OK,\n"
           "                                            1 WARNING, 2 CRITICAL, 3 UNKNOWN\n"
           "  tolva_drive_group_info{dg,mode}\n",
           "\n  tolva_physical_drive_unsafe_shutdowns_total{pd}\n"
           "  tolva_events_total{severity}              events in the daemon's log\n"
           "  tolva_consistency_check_running\n",
       }) {
    // These excerpts pin what the loop above cannot see: which entries are neighbours, and that
    // the words beside them, wrapped lines included, start in the same column.
    EXPECT_NE(help.find(lines), std::string::npos) << lines << "\n" << help;
  }
}

TEST(Metrics, AStateTheEnumerationDoesNotNameCountsAsUnknown) {
  Snapshot s;
  // 12 is outside the enumeration. It must show as "unknown" at 1, rather than leave the group
  // with 0 for every state.
  AddDg(s, 1, tvapi::DGM_RAID1, static_cast<tvapi::DriveGroupState>(12));
  // Without a health, the families of the snapshot are still built.
  std::string text = RenderExposition(BuildMetrics(&s, nullptr, {}));
  CheckExposition(text);
  EXPECT_TRUE(Has(text, "tolva_drive_group_state{dg=\"1\",state=\"unknown\"} 1"));
  EXPECT_TRUE(Has(text, "tolva_drive_group_state{dg=\"1\",state=\"optimal\"} 0"));
}

TEST(Metrics, WithoutTheDaemonOnlyTheCollectionAndUnknownHealth) {
  // A null snapshot stands for a reading that failed. The duration, the time and tolvamon's own
  // version are known even then.
  std::string text = RenderExposition(BuildMetrics(nullptr, nullptr, {3.5, 1797000000, "9.9.9"}));
  CheckExposition(text);
  // The whole text is compared, so a family of drives or groups that slipped in would fail, as
  // would a changed HELP text. The daemon's version is an empty label, and the health is 3,
  // UNKNOWN, instead of being left out.
  EXPECT_EQ(text,
            "# HELP tolvamon_collect_success Whether tolvamon's last reading of the management "
            "daemon succeeded (1) or not (0).\n"
            "# TYPE tolvamon_collect_success gauge\n"
            "tolvamon_collect_success 0\n"
            "# HELP tolvamon_collect_duration_seconds How long tolvamon's last reading of the "
            "management daemon took.\n"
            "# TYPE tolvamon_collect_duration_seconds gauge\n"
            "tolvamon_collect_duration_seconds 3.5\n"
            "# HELP tolvamon_last_collect_timestamp_seconds When tolvamon last read the management "
            "daemon, in seconds since 1970, whether it succeeded or not: a file that stops "
            "changing means the collector stopped.\n"
            "# TYPE tolvamon_last_collect_timestamp_seconds gauge\n"
            "tolvamon_last_collect_timestamp_seconds 1797000000\n"
            "# HELP tolva_build_info Versions of tolvamon and of the management daemon.\n"
            "# TYPE tolva_build_info gauge\n"
            "tolva_build_info{tolvamon=\"9.9.9\",daemon=\"\"} 1\n"
            "# HELP tolva_health_status Health as tolvamon status reports it: 0 OK, 1 WARNING, 2 "
            "CRITICAL, 3 UNKNOWN.\n"
            "# TYPE tolva_health_status gauge\n"
            "tolva_health_status 3\n");
}

}  // namespace
}  // namespace tolvamon
