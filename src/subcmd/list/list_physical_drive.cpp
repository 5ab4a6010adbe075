// list physical_drive: the daemon's PDs and the imported (MD) PDs of the MD configuration, in one
// table.
#include <algorithm>
#include <optional>

#include "common/trim.h"
#include "mdutil/md_config.h"
#include "mdutil/md_inspect.h"
#include "mdutil/sysfs.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/id_space.h"
#include "tvoutput/result.h"
#include "tvoutput/table.h"
#include "wording/size.h"
#include "wording/state.h"

namespace subcmd {
namespace {

// The flags as given, except All, which has no flag of its own and is worked out by
// CheckListOptions. -1 in DgId and a negative NumaNode mean no filter.
struct PhysicalDriveListOptions {
  int32_t DgId = -1;
  bool All = false;
  bool Free = false;
  bool Locating = false;
  int32_t NumaNode = -1;
};

// One row for a PD of either source. DgId, SlotId and Numa are texts because they may have to say
// "N/A"; PdId stays a number, as the rows are sorted by it. DaemonRow fills the members by
// position and depends on their order.
struct PhysicalDrive {
  uint32_t PdId = 0;
  std::string DgId;
  std::string Devpath;
  std::string Guid;
  std::string Model;
  std::string Serial;
  uint64_t Capacity = 0;
  std::string SlotId;
  std::string State;
  std::string Progress;
  std::string Status;
  std::string Numa;

  static constexpr auto Fields() {
    using base::Field;
    using T = PhysicalDrive;
    // All twelve members, with the capacity in bytes and the state, progress and status kept
    // apart.
    return std::tuple{
        Field("PdId", &T::PdId),         Field("DgId", &T::DgId),     Field("Devpath", &T::Devpath),
        Field("Guid", &T::Guid),         Field("Model", &T::Model),   Field("Serial", &T::Serial),
        Field("Capacity", &T::Capacity), Field("SlotId", &T::SlotId), Field("State", &T::State),
        Field("Progress", &T::Progress), Field("Status", &T::Status), Field("Numa", &T::Numa)};
  }
  // No serial number; the capacity in decimal units; the state with its progress and status last.
  static constexpr auto Columns() {
    using base::Column;
    using T = PhysicalDrive;
    return std::tuple{Column("PD ID", &T::PdId),
                      Column("DG ID", &T::DgId),
                      Column("Device Path", &T::Devpath),
                      Column("NQN/WWID", &T::Guid),
                      Column("Model", &T::Model),
                      Column(
                          "Capacity",
                          +[](const T& r) {
                            return wording::FormatSize(r.Capacity, wording::SizeUnits::kDecimal);
                          }),
                      Column("Slot ID", &T::SlotId),
                      Column("Numa Node", &T::Numa),
                      Column(
                          "State", +[](const T& r) {
                            // Joins the three state members for display only; the row itself keeps
                            // them separate.
                            return wording::PDStateText({r.State, r.Progress, r.Status});
                          })};
  }
};

// "N/A" for the daemon's "none" (-1), else the decimal number.
std::string IdOrNA(int32_t id) { return id == -1 ? "N/A" : std::to_string(id); }

// Converts sectors to bytes and trims the blanks at the end of the texts. A PD outside any group
// has dg_id -1 and shows "N/A", while one in group 0 shows "0". For the NUMA node every negative
// number gives "N/A".
PhysicalDrive DaemonRow(const tvapi::PhysicalDriveAbstract& pd) {
  wording::StateText st = wording::GetPDAState(pd);
  return PhysicalDrive{pd.pd_id(),
                       IdOrNA(pd.dg_id()),
                       pd.devpath(),
                       common::TrimTrailingBlanks(pd.guid()),
                       common::TrimTrailingBlanks(pd.model()),
                       common::TrimTrailingBlanks(pd.serial()),
                       pd.sector_num() * tvapi::kSectorBytes,
                       IdOrNA(pd.slot_id()),
                       st.state,
                       st.progress,
                       st.status,
                       pd.numa_node() < 0 ? "N/A" : std::to_string(pd.numa_node())};
}

// Builds the row from the MD record, with the device path looked up by NQN. Serial, Progress,
// Status and Numa are not set and stay empty.
PhysicalDrive MDRow(const tvapi::MDConfig& config, const tvapi::MDPhysicalDrive& pd) {
  // Trimmed at both ends before use, because the same text serves the path lookup, the state
  // lookup and the NQN cell.
  const std::string nqn = common::TrimSpace(pd.guid());
  const tvapi::MDDriveGroup* group = nullptr;
  // The sign is tested before the cast: -1 would turn into the key 4294967295. The group stays
  // null for a PD without one, and also when the map lacks the group it names.
  if (pd.dg_id() >= 0) {
    auto it = config.dg_map().find(static_cast<uint32_t>(pd.dg_id()));
    if (it != config.dg_map().end()) group = &it->second;
  }
  auto devpath = mdutil::GetNvmeDevicePath(nqn);
  PhysicalDrive row;
  row.PdId = static_cast<uint32_t>(pd.id());
  row.DgId = IdOrNA(pd.dg_id());
  // A drive whose path cannot be found is still listed, with an empty path.
  row.Devpath = devpath.ok() ? devpath.value : "";
  row.Guid = nqn;
  row.Model = common::TrimTrailingBlanks(pd.model());
  row.Capacity = pd.capacity();
  row.SlotId = pd.slot_id();
  // Receives the group as a pointer, which is null when none was found above.
  row.State = mdutil::GetPDState(group, nqn);
  return row;
}

void PrintListPhysicalDriveResult(cli::Command& cmd, const std::vector<PhysicalDrive>& rows) {
  if (rows.empty()) {
    cmd.err() << "No PDs can be listed\n";
    return;
  }
  // Cells are wrapped at the longest NQN: every NQN stays on one line.
  size_t limit = 0;
  // Rows of both sources count towards the limit, since they share one table.
  for (const auto& r : rows) limit = std::max(limit, r.Guid.size());
  tvoutput::PrintTable(rows, limit, false, cmd.out());
}

// Rejects contradicting flags and derives All. With no flags All stays true; --dg-id=0 or --free
// makes it false; --locating and --numa-node leave it alone, as they only thin out the result.
base::MaybeError CheckListOptions(const cli::Args& args, PhysicalDriveListOptions* opts) {
  if (!args.empty()) {
    return tvoutput::SyntaxError("Requires no argument");
  }
  opts->All = true;
  // Free PDs belong to no group, so the two filters together could not match anything. An explicit
  // --dg-id=-1 counts as not given.
  if (opts->Free && opts->DgId != -1) {
    return tvoutput::SyntaxError("Cannot specify DG when listing free PDs");
  }
  if (opts->DgId != -1) opts->All = false;
  if (opts->Free) opts->All = false;
  return std::nullopt;
}

// Collects the daemon's PDs, then the MD PDs, and puts them in order of PD ID. An error from
// either source ends the listing without any rows.
Outcome RunList(tvapi::Client& api, const PhysicalDriveListOptions& opts) {
  std::vector<PhysicalDrive> rows;
  // An ID above the daemon's range can only be an MD group, so the daemon is not asked for it. The
  // default -1 passes the test, and the daemon is then asked as All and Free say.
  if (opts.DgId <= tvapi::kLastDaemonDgId) {
    tvapi::PhysicalDriveListRequest req;
    req.set_dg_id(opts.DgId);
    req.set_all(opts.All);
    req.set_free(opts.Free);
    tvapi::PhysicalDriveListReply reply;
    if (auto err = api.Call(&tvapi::Api::PhysicalDriveList, req, &reply)) {
      return err;
    }
    rows.reserve(static_cast<size_t>(reply.physical_drives_size()));
    for (const auto& pd : reply.physical_drives()) {
      // The request has no field set for these two filters, so they are applied to the reply. With
      // --numa-node=0 a PD whose node is negative is dropped as well.
      if (opts.Locating && !pd.is_locating()) continue;
      if (opts.NumaNode >= 0 && opts.NumaNode != pd.numa_node()) continue;
      rows.push_back(DaemonRow(pd));
    }
  }

  // Held until the result is reported, so the MD record cannot change under the listing.
  std::shared_ptr<mdutil::MDConfigReading> md;
  // The MD record is read only when neither filter is on; with --free or --locating the listing
  // consists of the daemon's PDs alone and md stays null.
  if (!opts.Free && !opts.Locating) {
    md = std::make_shared<mdutil::MDConfigReading>(mdutil::ReadMDConfig());
    // An unreadable configuration fails the whole command, and the daemon rows gathered so far are
    // dropped rather than shown as a complete listing.
    if (!md->config.ok()) {
      return Outcome(tvoutput::GeneralError("Failed to load MD config")).Hold(md);
    }
    const tvapi::MDConfig& config = md->config.value;
    // Tells a missing MD group from one without PDs: the first is an error, the second an empty
    // listing. IDs in the daemon's range are not looked up here.
    if (opts.DgId > tvapi::kLastDaemonDgId &&
        !config.dg_map().contains(static_cast<uint32_t>(opts.DgId))) {
      return Outcome(tvoutput::NonExistError("DG%d not found", opts.DgId)).Hold(md);
    }
    for (const auto& [key, pd] : config.pd_map()) {
      // Without a group filter each MD PD is taken; otherwise only those whose record names the
      // requested group.
      if (opts.DgId == -1 || pd.dg_id() == opts.DgId) rows.push_back(MDRow(config, pd));
    }
  }

  // The daemon lists its PDs in order; only the MD PDs after them can need a sort, which moves
  // every row (32 rows already in order: 61k instructions of the call's 3.54M, for nothing).
  auto by_id = [](const PhysicalDrive& a, const PhysicalDrive& b) { return a.PdId < b.PdId; };
  if (!std::is_sorted(rows.begin(), rows.end(), by_id))
    std::stable_sort(rows.begin(), rows.end(), by_id);
  // The rows are moved into the outcome, so they must not be used after this point. Hold takes md
  // even if it is null.
  return Outcome::Of(std::nullopt, std::move(rows), PrintListPhysicalDriveResult).Hold(md);
}

// The flags write straight into opts_; Check then completes it with All, which Run needs for its
// request.
class ListPhysicalDrive : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "physical_drive";
    cmd.aliases = {"pd"};
    cmd.short_help = "List physical drives";
    cmd.long_help = "List physical drives";
    cmd.example =
        "  # List all PDs on tolva\n     tolvactl list physical_drive\n\n   # List PDs not belong "
        "to "
        "any DG\n     tolvactl list physical_drive --free\n\n   # List PDs in DG0\n     tolvactl "
        "list physical_drive --dg-id=0\n\n   # List locating PDs\n     tolvactl list "
        "physical_drive --locating";
    // The -1 defaults here must agree with the tests in CheckListOptions and RunList, which read
    // -1 as no group chosen.
    cmd.Flags().Int32("dg-id", 'd', -1, "Filter result by drive group ID", &opts_.DgId);
    cmd.Flags().Int32("numa-node", 'n', -1, "Filter by numa node", &opts_.NumaNode);
    cmd.Flags().Bool("free", 'f', false, "List unused PDs", &opts_.Free);
    cmd.Flags().Bool("locating", 'l', false, "List locating PDs", &opts_.Locating);
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    return CheckListOptions(args, &opts_);
  }

  Outcome Run(run::Context& ctx) override { return RunList(ctx.api(), opts_); }

 private:
  PhysicalDriveListOptions opts_;
};

}  // namespace

std::unique_ptr<run::Action> NewListPhysicalDrive() {
  return std::make_unique<ListPhysicalDrive>();
}

}  // namespace subcmd
