// list virtual_drive: the daemon's virtual drives and those of imported MD drive groups.
#include <algorithm>
#include <map>

#include "common/range_id.h"
#include "mdutil/md_config.h"
#include "mdutil/md_inspect.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/id_space.h"
#include "tvoutput/result.h"
#include "tvoutput/table.h"
#include "wording/size.h"
#include "wording/state.h"

namespace subcmd {
namespace {

// One row of the listing, from either the daemon's reply or an imported group's record.
// AppendDaemonRows and AppendMDRows fill it by position, so the member order is part of their
// contract: swapping VdId and DgId here would still compile and would exchange the two IDs in the
// output.
struct VirtualDrive {
  int32_t VdId = 0;
  int32_t DgId = 0;
  uint64_t Size = 0;
  std::string DevPath;
  std::string State;
  bool Exported = false;

  static constexpr auto Fields() {
    using base::Field;
    using T = VirtualDrive;
    // Size stays a plain number here; only Columns() turns it into text with a unit.
    return std::tuple{Field("VdId", &T::VdId),   Field("DgId", &T::DgId),
                      Field("Size", &T::Size),   Field("DevPath", &T::DevPath),
                      Field("State", &T::State), Field("Exported", &T::Exported)};
  }
  // The size in decimal units.
  static constexpr auto Columns() {
    using base::Column;
    using T = VirtualDrive;
    // The unary plus turns the captureless lambda into an ordinary function pointer.
    return std::tuple{
        Column("VD ID", &T::VdId),
        Column("DG ID", &T::DgId),
        Column(
            "Size",
            +[](const T& r) { return wording::FormatSize(r.Size, wording::SizeUnits::kDecimal); }),
        Column("Device Path", &T::DevPath),
        Column("State", &T::State),
        Column("Exported", &T::Exported)};
  }
};

// The parsed flags: which DGs and VDs are wanted, and where each DG is asked for.
struct VirtualDriveListOptions {
  // The raw flag values, bound in Define; CheckArgs derives the other members from them.
  std::vector<std::string> dg_texts;
  std::vector<std::string> vd_texts;
  // True only when neither flag is given, whereas every_dg and every_vd each follow their own
  // flag. With --vd-id alone, all is false but every_dg stays true, so both sources are still
  // searched.
  bool all = true;
  bool every_dg = true;
  bool every_vd = true;
  // The --dg-id values, split by who knows the group; vd_ids below applies to both sources.
  std::vector<int32_t> daemon_dg_ids;
  std::vector<int32_t> md_dg_ids;
  std::vector<int32_t> vd_ids;
};

// Derives the ID lists and the three switches from the flag texts. They are reset first, so a
// repeated call does not add to earlier IDs. A --vd-id of "0-2,5" leaves 0, 1, 2 and 5 in vd_ids
// and clears all and every_vd.
base::MaybeError CheckArgs(const cli::Args& args, VirtualDriveListOptions* o) {
  if (!args.empty()) return tvoutput::SyntaxError("Requires no argument");
  o->all = o->every_dg = o->every_vd = true;
  o->daemon_dg_ids.clear();
  o->md_dg_ids.clear();
  o->vd_ids.clear();
  if (!o->dg_texts.empty()) {
    o->all = o->every_dg = false;
    auto ids = common::ParseRangedStr2Int32(o->dg_texts);
    if (!ids.ok()) {
      return tvoutput::SyntaxError("Specified DG ID in incorrect format: %s", ids.error->message());
    }
    // kFirstMDDgId itself already counts as an imported group; only smaller IDs go to the daemon.
    for (int32_t id : ids.value) {
      (id < tvapi::kFirstMDDgId ? o->daemon_dg_ids : o->md_dg_ids).push_back(id);
    }
  }
  if (!o->vd_texts.empty()) {
    o->all = o->every_vd = false;
    auto ids = common::ParseRangedStr2Int32(o->vd_texts);
    if (!ids.ok()) {
      return tvoutput::SyntaxError("Specified VD ID in incorrect format: %s", ids.error->message());
    }
    o->vd_ids = ids.value;
  }
  return std::nullopt;
}

// Imported group IDs are left out, so RunList must not send this request when they are the only
// groups asked for: it would then look like one without a DG filter.
tvapi::VirtualDriveListRequest BuildRequest(const VirtualDriveListOptions& o) {
  tvapi::VirtualDriveListRequest req;
  for (int32_t id : o.daemon_dg_ids) req.add_dg_ids(id);
  for (int32_t id : o.vd_ids) req.add_vd_ids(id);
  req.set_all(o.all);
  return req;
}

void AppendDaemonRows(const tvapi::VirtualDriveListReply& reply, std::vector<VirtualDrive>* rows) {
  for (const auto& vd : reply.virtual_drives()) {
    // The daemon counts blocks; the row's Size is blocks times kBlockBytes.
    rows->push_back(VirtualDrive{vd.vd_id(), vd.dg_id(), vd.block_num() * tvapi::kBlockBytes,
                                 vd.dev_path(), wording::VDStateWord(vd.state()), vd.exported()});
  }
}

bool Contains(const std::vector<int32_t>& ids, int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The rows of the wanted VDs of the wanted imported groups. The record's maps have no order of
// their own; groups and VDs are visited by key so that the listing is the same on every run.
void AppendMDRows(const tvapi::MDConfig& config, const VirtualDriveListOptions& o,
                  std::vector<VirtualDrive>* rows) {
  // The sorted maps hold pointers into config, which must stay unchanged while they are in use.
  std::map<uint32_t, const tvapi::MDDriveGroup*> groups;
  for (const auto& [key, group] : config.dg_map()) groups[key] = &group;
  for (const auto& [key, group] : groups) {
    // The switch is tested first because md_dg_ids is empty when no DG was named, and the search
    // alone would then reject every group.
    if (!o.every_dg && !Contains(o.md_dg_ids, group->id())) continue;
    std::map<int32_t, const tvapi::MDVirtualDrive*> vds;
    for (const auto& [vd_key, vd] : group->vds()) vds[vd_key] = &vd;
    for (const auto& [vd_key, vd] : vds) {
      if (!o.every_vd && !Contains(o.vd_ids, vd->id())) continue;
      // Device path and state are looked up through the MD UUID rather than taken from the record,
      // and Exported is always false for these rows.
      rows->push_back(VirtualDrive{vd->id(), vd->dg_id(), vd->capacity(),
                                   mdutil::GetMDVDDevicePath(vd->md_uuid()),
                                   mdutil::GetMDVDState(vd->md_uuid()), false});
    }
  }
}

// The notice for an empty list goes to the error stream, which keeps it out of the data output.
void PrintListVirtualDriveResult(cli::Command& cmd, const std::vector<VirtualDrive>& rows) {
  if (rows.empty()) {
    cmd.err() << "No VDs can be listed\n";
    return;
  }
  tvoutput::PrintTable(rows, 0, false, cmd.out());
}

// Gathers rows from the daemon, then from the imported groups, skipping a source when --dg-id
// names none of its groups. A failed daemon call ends the run at once.
Outcome RunList(tvapi::Client& api, const VirtualDriveListOptions& o) {
  std::vector<VirtualDrive> rows;
  if (o.every_dg || !o.daemon_dg_ids.empty()) {
    tvapi::VirtualDriveListReply reply;
    if (auto err = api.Call(&tvapi::Api::VirtualDriveList, BuildRequest(o), &reply)) {
      return err;
    }
    AppendDaemonRows(reply, &rows);
  }
  // Held until the result is reported, so the record and the rows drawn from it stay one.
  std::shared_ptr<mdutil::MDConfigReading> md;
  if (o.every_dg || !o.md_dg_ids.empty()) {
    md = std::make_shared<mdutil::MDConfigReading>(mdutil::ReadMDConfig());
    if (md->config.ok()) AppendMDRows(md->config.value, o, &rows);
  }
  // Sorting by DG alone and stably keeps the order in which rows of one group were added. DG 1/VD
  // 0, DG 0/VD 3, DG 0/VD 1 becomes DG 0/VD 3, DG 0/VD 1, DG 1/VD 0.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const VirtualDrive& a, const VirtualDrive& b) { return a.DgId < b.DgId; });
  return Outcome::Of(std::nullopt, std::move(rows), PrintListVirtualDriveResult).Hold(md);
}

// The flags are bound to opts_ by address, so the object must outlive their parsing. Run relies on
// Check having filled the ID lists.
class ListVirtualDrive : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "virtual_drive";
    cmd.aliases = {"vd"};
    cmd.short_help = "List virtual drives";
    cmd.long_help = "List virtual drives";
    cmd.example =
        "  # List all VDs\n   tolvactl list virtual_drive\n\n"
        "  # List all VDs of DG0\n    tolvactl list virtual_drive --dg-id=0\n\n"
        "  # List VD0, 1, 2 and 5 of DG0\n    tolvactl list virtual_drive --dg-id=0 --vd-id=0-2,5";
    cmd.Flags().StringList("dg-id", 'd', {}, "List VDs of certain DG IDs", &opts_.dg_texts);
    cmd.Flags().StringList("vd-id", 'v', {}, "List certain VD IDs", &opts_.vd_texts);
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    return CheckArgs(args, &opts_);
  }

  Outcome Run(run::Context& ctx) override { return RunList(ctx.api(), opts_); }

 private:
  VirtualDriveListOptions opts_;
};

}  // namespace

std::unique_ptr<run::Action> NewListVirtualDrive() { return std::make_unique<ListVirtualDrive>(); }

}  // namespace subcmd
