// list drive_group: the daemon's drive groups and the imported MD groups in one table.
#include <algorithm>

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

// Shortens the three size columns below, which differ only in the member they show.
std::string DecimalSize(uint64_t n) { return wording::FormatSize(n, wording::SizeUnits::kDecimal); }

// "INIT (35.20% in-progress)", "RECOVERY (pending)" or the bare state word.
std::string ListStateText(const std::string& state, const std::string& progress,
                          const std::string& status) {
  // Progress is tested first because a state with progress shows the status after it; the status
  // stands alone in the brackets only when there is no progress.
  if (!progress.empty()) return state + " (" + progress + " " + status + ")";
  if (!status.empty()) return state + " (" + status + ")";
  return state;
}

// One row of the listing, whichever source it came from. DaemonRow and MDRow fill it by position,
// so a member that is added or moved here must be added or moved in both of them too.
struct DriveGroup {
  int32_t DgId = 0;
  std::string Mode;
  int32_t VdNum = 0;
  uint64_t Capacity = 0;
  uint64_t Free = 0;
  uint64_t Used = 0;
  std::string State;
  std::string Progress;
  std::string Status;

  // Names all nine members with their plain values: sizes as byte counts, and State, Progress and
  // Status apart from each other.
  static constexpr auto Fields() {
    using base::Field;
    using T = DriveGroup;
    return std::tuple{Field("DgId", &T::DgId),    Field("Mode", &T::Mode),
                      Field("VdNum", &T::VdNum),  Field("Capacity", &T::Capacity),
                      Field("Free", &T::Free),    Field("Used", &T::Used),
                      Field("State", &T::State),  Field("Progress", &T::Progress),
                      Field("Status", &T::Status)};
  }
  // Sizes in decimal units; the state with its progress and status.
  static constexpr auto Columns() {
    using base::Column;
    using T = DriveGroup;
    // Seven columns for nine members, as the last one joins three of them. The unary plus turns
    // each lambda into a plain function pointer.
    return std::tuple{
        Column("DG ID", &T::DgId),
        Column("Mode", &T::Mode),
        Column("VD Num", &T::VdNum),
        Column(
            "Capacity", +[](const T& r) { return DecimalSize(r.Capacity); }),
        Column(
            "Free", +[](const T& r) { return DecimalSize(r.Free); }),
        Column(
            "Used", +[](const T& r) { return DecimalSize(r.Used); }),
        Column(
            "State", +[](const T& r) { return ListStateText(r.State, r.Progress, r.Status); })};
  }
};

// DgIds holds what the operator typed; the other members are worked out from it by CheckArgs and
// are what RunList reads.
struct DriveGroupListOptions {
  std::vector<std::string> DgIds;  // raw --dg-id texts
  // Filled by the check step.
  bool all = true;
  // The requested IDs, split by the source that has to answer for them. Both lists stay empty when
  // all is true.
  std::vector<int32_t> daemon_ids;
  std::vector<int32_t> md_ids;
};

// The message for an empty listing goes to the error stream, so that the output stream carries
// nothing but the table.
void PrintListDriveGroupResult(cli::Command& cmd, const std::vector<DriveGroup>& rows) {
  if (rows.empty()) {
    cmd.err() << "No DGs can be listed\n";
    return;
  }
  tvoutput::PrintTable(rows, 0, false, cmd.out());
}

// Turns the raw flag texts into the query that RunList carries out. No --dg-id at all means every
// group from both sources; otherwise each ID lands in exactly one of the two lists.
base::MaybeError CheckArgs(const cli::Args& args, DriveGroupListOptions* o) {
  if (!args.empty()) return tvoutput::SyntaxError("Requires no argument");
  o->all = o->DgIds.empty();
  o->daemon_ids.clear();
  o->md_ids.clear();
  if (o->all) return std::nullopt;
  auto ids = common::ParseRangedStr2Int32(o->DgIds);
  if (!ids.ok()) {
    return tvoutput::SyntaxError("Specified DG ID in incorrect format: %s", ids.error->message());
  }
  // The bound itself belongs to MD: the ID kFirstMDDgId goes to md_ids, and the one just below it
  // to daemon_ids.
  for (int32_t id : ids.value) (id < tvapi::kFirstMDDgId ? o->daemon_ids : o->md_ids).push_back(id);
  return std::nullopt;
}

// The daemon counts in blocks, so the three sizes are multiplied by kBlockBytes to give the byte
// counts that the row holds.
DriveGroup DaemonRow(const tvapi::DriveGroupAbstract& a) {
  wording::StateText st = wording::GetDGAState(a);
  return DriveGroup{a.dg_id(),
                    wording::DGModeWord(a.mode()),
                    a.vd_num(),
                    a.block_num() * tvapi::kBlockBytes,
                    a.free_block_num() * tvapi::kBlockBytes,
                    a.used_block_num() * tvapi::kBlockBytes,
                    st.state,
                    st.progress,
                    st.status};
}

// The MD record gives its capacity without a block count, so it is not multiplied. The whole of it
// is shown as used: a capacity of 1000 gives Free 0 and Used 1000. Progress and status stay empty,
// which leaves the bare state word in the table.
DriveGroup MDRow(const tvapi::MDDriveGroup& g) {
  return DriveGroup{g.id(),
                    g.mode(),
                    static_cast<int32_t>(g.vds_size()),
                    g.capacity(),
                    0,
                    g.capacity(),
                    mdutil::GetDGState(g),
                    "",
                    ""};
}

// Asks only the sources the request needs, then merges their rows. A failed daemon call ends the
// listing at once, before the MD configuration is read.
Outcome RunList(tvapi::Client& api, const DriveGroupListOptions& o) {
  std::vector<DriveGroup> rows;
  // Skipped when only MD IDs were given. Sending the request then would carry neither an ID nor
  // the all mark.
  if (o.all || !o.daemon_ids.empty()) {
    tvapi::DriveGroupListRequest req;
    for (int32_t id : o.daemon_ids) req.add_dg_ids(id);
    req.set_all(o.all);
    tvapi::DriveGroupListReply reply;
    if (auto err = api.Call(&tvapi::Api::DriveGroupList, req, &reply)) return err;
    for (const auto& a : reply.drive_groups()) rows.push_back(DaemonRow(a));
  }
  // Held until the result is reported.
  std::shared_ptr<mdutil::MDConfigReading> md;
  if (o.all || !o.md_ids.empty()) {
    md = std::make_shared<mdutil::MDConfigReading>(mdutil::ReadMDConfig());
    // If the configuration cannot be read, no MD rows are added and the listing goes on with the
    // daemon's rows alone.
    if (md->config.ok()) {
      for (const auto& [key, group] : md->config.value.dg_map()) {
        // The key is widened to int64_t to keep the comparison signed; compared as unsigned 32-bit
        // numbers, -1 would equal 4294967295.
        bool wanted = o.all || std::find(o.md_ids.begin(), o.md_ids.end(),
                                         static_cast<int64_t>(key)) != o.md_ids.end();
        if (wanted) rows.push_back(MDRow(group));
      }
    }
  }
  // The rows were added one source after the other, so they are put in order of ID across both;
  // rows with equal IDs keep the order in which they were added.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const DriveGroup& a, const DriveGroup& b) { return a.DgId < b.DgId; });
  // The rows own their texts. Hold gets a null pointer when only daemon IDs were asked for, as
  // nothing was read then.
  return Outcome::Of(std::nullopt, std::move(rows), PrintListDriveGroupResult).Hold(md);
}

// Check must come before Run, because it fills the parts of opts_ that decide which sources are
// asked.
class ListDriveGroup : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "drive_group";
    cmd.aliases = {"dg"};
    cmd.short_help = "List drive groups";
    cmd.long_help = "List drive groups";
    cmd.example =
        "  # List all DGs on tolva\n"
        "     tolvactl list drive_group\n"
        "\n"
        "  # List DG0\n"
        "     tolvactl list drive_group --dg-id=0";
    cmd.Flags().StringList("dg-id", 'd', {}, "Filter result by drive group ID", &opts_.DgIds);
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    return CheckArgs(args, &opts_);
  }

  Outcome Run(run::Context& ctx) override { return RunList(ctx.api(), opts_); }

 private:
  DriveGroupListOptions opts_;
};

}  // namespace

std::unique_ptr<run::Action> NewListDriveGroup() { return std::make_unique<ListDriveGroup>(); }

}  // namespace subcmd
