// describe physical_drive: everything known about one PD, with its NVMe SMART health log; PDs of
// 32 and above are imported (MD) PDs of the MD configuration.
#include "subcmd/describe/describe_physical_drive.h"

#include <map>
#include <optional>
#include <variant>

#include "cli/numparse.h"
#include "common/args.h"
#include "common/trim.h"
#include "mdutil/md_config.h"
#include "mdutil/md_inspect.h"
#include "mdutil/sysfs.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/id_space.h"
#include "tvoutput/result.h"
#include "tvutils/numa.h"
#include "wording/size.h"
#include "wording/state.h"

namespace subcmd {

// GCC's 128-bit integer; __extension__ marks it as meant under -Wpedantic.
__extension__ using Uint128 = unsigned __int128;

// Joins two 64-bit halves into one number and writes it in decimal, because the usual formatting
// has no 128-bit conversion. With low 0 and high 1 the result is "18446744073709551616".
std::string parseBigIntToString(uint64_t low, uint64_t high) {
  // The cast has to come before the shift: shifting a 64-bit value by 64 is undefined, and the
  // high half would be lost.
  Uint128 n = (static_cast<Uint128>(high) << 64) | low;
  // The loop below produces no digits for zero, so without this line the result would be an empty
  // string.
  if (n == 0) return "0";
  std::string digits;
  while (n != 0) {
    // The remainder is the lowest digit, so each one goes in front: 123 builds up as "3", "23",
    // "123".
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  }
  return digits;
}

// Turns the health log into label and text pairs. A vector is used because the order of the list
// is the order on screen. Wide counters pass their low half first; swapping the halves would
// compile and give a wrong number.
std::vector<KeyValue> parseSMARTLog(const tvapi::NVMeSMARTLog& s) {
  using tvoutput::Sprintf;
  // The temperature is taken as Celsius and 273 is added for Kelvin, so 35 reads "35°C (308
  // Kelvin)". A literal percent sign needs "%%" in the format.
  return {
      {"Critical Warning", Sprintf("%d", s.critical_warning())},
      {"Composite Temperature",
       Sprintf("%d°C (%d Kelvin)", s.temperature(), s.temperature() + 273)},
      {"Available Spare", Sprintf("%d%%", s.available_spare())},
      {"Available Spare Threshold", Sprintf("%d%%", s.spare_thresh())},
      {"Percentage Used", Sprintf("%d%%", s.percent_used())},
      {"Endurance Group Critical Warning Summary",
       Sprintf("%d", s.endurance_group_critical_warning_summary())},
      {"Data Units Read", parseBigIntToString(s.data_units_read_low(), s.data_units_read_high())},
      {"Data Units Written",
       parseBigIntToString(s.data_units_written_low(), s.data_units_written_high())},
      {"Host Read Commands", parseBigIntToString(s.host_reads_low(), s.host_reads_high())},
      {"Host Write Commands", parseBigIntToString(s.host_writes_low(), s.host_writes_high())},
      {"Controller Busy Time",
       parseBigIntToString(s.controller_busy_time_low(), s.controller_busy_time_high())},
      {"Power Cycles", parseBigIntToString(s.power_cycles_low(), s.power_cycles_high())},
      {"Power On Hours", parseBigIntToString(s.power_on_hours_low(), s.power_on_hours_high())},
      {"Unsafe Shutdown", parseBigIntToString(s.unsafe_shutdown_low(), s.unsafe_shutdown_high())},
      {"Media and Data Integrity Errors",
       parseBigIntToString(s.media_errors_low(), s.media_errors_high())},
      {"Number of Error Information Log Entries",
       parseBigIntToString(s.number_of_error_log_entries_low(),
                           s.number_of_error_log_entries_high())},
      {"Warning Composite Temperature Time", Sprintf("%d", s.warning_composite_temperature_time())},
      {"Critical Composite Temperature Time",
       Sprintf("%d", s.critical_composite_temperature_time())},
      {"Thermal Management T1 Transition Count",
       Sprintf("%d", s.thermal_temperature_1_transition_count())},
      {"Thermal Management T2 Transition Count",
       Sprintf("%d", s.thermal_temperature_2_transition_count())},
      {"Thermal Management T1 Total Time", Sprintf("%d", s.thermal_temperature_1_total_time())},
      {"Thermal Management T2 Total Time", Sprintf("%d", s.thermal_temperature_2_total_time())},
  };
}

namespace {

// Shared by daemon and imported drives. For an imported drive Serial, Progress, Status and Numa
// stay empty, and Attrs and SMARTLog stay null, because MDResult has no values for them.
struct PhysicalDriveResult {
  int32_t SlotId = 0;
  int32_t DgId = 0;
  int32_t PdId = 0;
  std::string Guid;
  std::string Model;
  std::string Serial;
  uint64_t Capacity = 0;
  std::string State;
  std::string Progress;
  std::string Status;
  std::string Devpath;
  std::optional<std::map<std::string, std::string>> Attrs;
  std::string Numa;
  std::optional<std::vector<KeyValue>> SMARTLog;

  static constexpr auto Fields() {
    using base::Field;
    using T = PhysicalDriveResult;
    // Some reported names differ from the members, such as "DevicePath" for Devpath and "NumaNode"
    // for Numa. Readers of structured output depend on the strings, so members can be renamed but
    // the strings should stay.
    return std::tuple{Field("SlotId", &T::SlotId),      Field("DgId", &T::DgId),
                      Field("PdId", &T::PdId),          Field("GUID", &T::Guid),
                      Field("Model", &T::Model),        Field("Serial", &T::Serial),
                      Field("Capacity", &T::Capacity),  Field("State", &T::State),
                      Field("Progress", &T::Progress),  Field("Status", &T::Status),
                      Field("DevicePath", &T::Devpath), Field("Attributes", &T::Attrs),
                      Field("NumaNode", &T::Numa),      Field("SMARTLog", &T::SMARTLog)};
  }
};

// Prints the fixed fields first, then attributes and the health log. Both headings appear even
// when nothing follows, so the layout is the same for imported drives.
void PrintPhysicalDriveResult(cli::Command& cmd, const PhysicalDriveResult& r) {
  using tvoutput::Sprintf;
  std::ostream& os = cmd.out();
  os << Sprintf("%-20s%d\n", "PD ID:", r.PdId) << Sprintf("%-20s%d\n", "DG ID:", r.DgId)
     << Sprintf("%-20s%d\n", "Slot ID:", r.SlotId);
  os << Sprintf("%-20s%s\n", "GUID:", r.Guid) << Sprintf("%-20s%s\n", "Model:", r.Model)
     << Sprintf("%-20s%s\n", "Serial:", r.Serial)
     << Sprintf("%-20s%s\n",
                "Capacity:", wording::FormatSize(r.Capacity, wording::SizeUnits::kDecimal))
     << Sprintf("%-20s%s\n", "State:", wording::PDStateText({r.State, r.Progress, r.Status}))
     << Sprintf("%-20s%s\n", "Device Path:", r.Devpath)
     << Sprintf("%-20s%s\n", "Numa Node:", r.Numa);
  os << Sprintf("%-20s\n", "Attributes:");
  if (r.Attrs) {
    for (const auto& [k, v] : *r.Attrs) os << Sprintf("%-20s%s = %s\n", "", k, v);
  }
  os << Sprintf("%-20s\n", "SMART Log:");
  if (r.SMARTLog) {
    // The label is padded to 40 columns and the value to 30, so the colons line up and short
    // values end in blanks.
    for (const auto& kv : *r.SMARTLog) os << Sprintf("%20s%-40s : %-30s\n", "", kv.K, kv.V);
  }
}

// An imported PD from the MD configuration; nullopt when the configuration has none of that ID.
std::optional<PhysicalDriveResult> MDResult(const tvapi::MDConfig& config, int32_t pd_id) {
  // The map is keyed by unsigned IDs. The caller passes only IDs from kFirstMDPdId up, so the cast
  // does not change the number.
  auto it = config.pd_map().find(static_cast<uint32_t>(pd_id));
  if (it == config.pd_map().end()) return std::nullopt;
  const tvapi::MDPhysicalDrive& pd = it->second;
  // One trimmed copy serves as the reported GUID, the key for the device path and the key for the
  // drive's state, so all three refer to the same name.
  const std::string nqn = common::TrimSpace(pd.guid());
  const tvapi::MDDriveGroup* group = nullptr;
  // The sign is tested before the cast, since -1 would turn into 4294967295 and be looked up as a
  // group. A drive without a group, or whose group has no record, leaves the pointer null for
  // GetPDState.
  if (pd.dg_id() >= 0) {
    auto g = config.dg_map().find(static_cast<uint32_t>(pd.dg_id()));
    if (g != config.dg_map().end()) group = &g->second;
  }
  auto devpath = mdutil::GetNvmeDevicePath(nqn);
  PhysicalDriveResult r;
  // Set explicitly because the default of 0 would read as a real slot.
  r.SlotId = -1;
  r.DgId = pd.dg_id();
  r.PdId = pd_id;
  r.Guid = nqn;
  r.Model = common::TrimTrailingBlanks(pd.model());
  r.Capacity = pd.capacity();
  r.State = mdutil::GetPDState(group, nqn);
  // A failed path lookup leaves the field empty instead of failing the whole description.
  r.Devpath = devpath.ok() ? devpath.value : "";
  return r;
}

// Builds the result from the daemon's record. Model and serial lose their trailing blanks, and the
// single state text object supplies State, Progress and Status.
PhysicalDriveResult DaemonResult(const tvapi::PhysicalDriveInfo& pd) {
  wording::StateText st = wording::GetPDIState(pd);
  PhysicalDriveResult r;
  r.SlotId = pd.slot_id();
  r.DgId = pd.dg_id();
  r.PdId = pd.pd_id();
  r.Guid = pd.guid();
  r.Model = common::TrimTrailingBlanks(pd.model());
  r.Serial = common::TrimTrailingBlanks(pd.serial());
  // The daemon reports sectors, so they are scaled to bytes here; MDResult copies its capacity
  // unscaled.
  r.Capacity = pd.sector_num() * tvapi::kSectorBytes;
  r.State = st.state;
  r.Progress = st.progress;
  r.Status = st.status;
  r.Devpath = pd.devpath();
  // Created even when there are no attributes, so a daemon drive has an empty map where an
  // imported one has null.
  r.Attrs.emplace(pd.attrs().begin(), pd.attrs().end());
  r.Numa = tvutils::NumaNodeStr(pd.numa_node());
  // A reply without a health log shows none, rather than a log of zeros the drive never reported.
  if (pd.has_smart_log()) r.SMARTLog = parseSMARTLog(pd.smart_log());
  return r;
}

// Picks the source by ID: 31 is asked of the daemon, 32 is read from the MD configuration.
// Negative IDs also go to the daemon.
Outcome RunDescribe(tvapi::Client& api, int32_t pd_id) {
  if (pd_id >= tvapi::kFirstMDPdId) {
    // Held until the result is reported, so the MD record cannot change under the description.
    auto md = std::make_shared<mdutil::MDConfigReading>(mdutil::ReadMDConfig());
    std::optional<PhysicalDriveResult> r;
    // A failed read leaves r empty, so it is reported in the same way as an ID the configuration
    // does not have.
    if (md->config.ok()) r = MDResult(md->config.value, pd_id);
    if (!r) {
      // An item line of its own, without a document.
      return Outcome::Lines(base::Error::Plain(tvoutput::Sprintf("PD%d does not exist", pd_id)),
                            tvoutput::Sprintf("PD%d", pd_id));
    }
    // The result is copied out, while Hold shares ownership of the reading beyond this return.
    return Outcome::Of(std::nullopt, *r, PrintPhysicalDriveResult).Hold(md);
  }
  tvapi::PhysicalDriveDescribeRequest req;
  req.set_pd_id(pd_id);
  tvapi::PhysicalDriveDescribeReply reply;
  if (auto err = api.Call(&tvapi::Api::PhysicalDriveDescribe, req, &reply)) {
    return err;
  }
  return Outcome::Of(std::nullopt, DaemonResult(reply.physical_drive()), PrintPhysicalDriveResult);
}

// Check converts the argument into pd_id_ and Run passes it on, so Check must have succeeded
// first.
class DescribePhysicalDrive : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "physical_drive <PD_ID>";
    cmd.aliases = {"pd"};
    cmd.short_help = "Describe physical drive";
    cmd.long_help = "Describe physical drive";
    cmd.example = "  # Describe PD0\n    tolvactl describe pd 0";
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    if (auto msg = common::ExactArgs(args, 1); !msg.empty()) {
      return tvoutput::SyntaxError("%s", msg);
    }
    // Any number of 33 bits is taken; its low 32 bits, read as signed, are the PD ID.
    auto parsed = cli::ParseInt(args[0], 10, 33);
    if (auto* e = std::get_if<cli::NumError>(&parsed)) {
      return tvoutput::SyntaxError("Specified PD ID incorrect format: %s", e->text);
    }
    // The cast to unsigned keeps the low 32 bits and the second cast reads them as signed:
    // 4294967295 becomes -1 and -4294967296 becomes 0. 4294967296 needs more than 33 signed bits
    // and has already failed to parse.
    pd_id_ = static_cast<int32_t>(static_cast<uint32_t>(std::get<int64_t>(parsed)));
    return std::nullopt;
  }

  Outcome Run(run::Context& ctx) override { return RunDescribe(ctx.api(), pd_id_); }

 private:
  // Starts as 0, a real PD ID, so a Run without Check would describe PD0.
  int32_t pd_id_ = 0;
};

}  // namespace

std::unique_ptr<run::Action> NewDescribePhysicalDrive() {
  return std::make_unique<DescribePhysicalDrive>();
}

}  // namespace subcmd
