// describe drive_group: one drive group in detail, from the daemon or, for IDs of 4 and above,
// from the MD configuration file.
#include <algorithm>
#include <cinttypes>
#include <map>
#include <optional>
#include <variant>

#include "cli/numparse.h"
#include "common/args.h"
#include "mdutil/md_config.h"
#include "mdutil/md_inspect.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/id_space.h"
#include "tvoutput/result.h"
#include "wording/size.h"
#include "wording/state.h"

namespace subcmd {
namespace {

// One shape for both sources, so a single printer serves them. For an imported group Progress and
// Status stay empty and Attrs stays null, because RunMD does not fill them.
struct DriveGroupDescribeResult {
  int32_t DgId = 0;
  std::string Mode;
  uint64_t Capacity = 0;
  uint64_t Free = 0;
  uint64_t Used = 0;
  std::string State;
  std::string Progress;
  std::string Status;
  std::optional<std::vector<int32_t>> PdIds;  // null when there are none
  int32_t NumOfVds = 0;
  std::optional<std::map<std::string, std::string>> Attrs;  // null when there are none

  static constexpr auto Fields() {
    using base::Field;
    using T = DriveGroupDescribeResult;
    return std::tuple{Field("DgId", &T::DgId),         Field("Mode", &T::Mode),
                      Field("Capacity", &T::Capacity), Field("Free", &T::Free),
                      Field("Used", &T::Used),         Field("State", &T::State),
                      Field("Progress", &T::Progress), Field("Status", &T::Status),
                      Field("PdIds", &T::PdIds),       Field("NumOfVds", &T::NumOfVds),
                      Field("Attrs", &T::Attrs)};
  }
};

struct DescribeDgState {
  int32_t dg_id = 0;
};

// The state with progress and status while initialising or resyncing; else the word alone.
std::string DescribeStateText(const DriveGroupDescribeResult& r) {
  // Progress alone decides: a Status without Progress is not shown.
  if (!r.Progress.empty()) return r.State + " (" + r.Progress + " " + r.Status + ")";
  return r.State;
}

// The mode with " (Rescue)" or, failing that, " (Read-Only)".
std::string ModeStr(const tvapi::DriveGroupInfo& dg) {
  std::string mode = wording::DGModeWord(dg.mode());
  if (dg.is_rescue_mode_enabled()) return mode + " (Rescue)";
  if (dg.is_readonly_mode_enabled()) return mode + " (Read-Only)";
  return mode;
}

// Pads each label to 20 columns. Attributes reuse the same helper with an empty label, which puts
// "key = value" under the value column; the std::map lists them in key order.
void PrintDriveGroupDescribeResult(cli::Command& cmd, const DriveGroupDescribeResult& r) {
  auto line = [&cmd](const char* label, const std::string& value) {
    cmd.out() << tvoutput::Sprintf("%-20s%s\n", label, value);
  };
  line("DG ID:", std::to_string(r.DgId));
  line("Mode:", r.Mode);
  line("Capacity:", wording::FormatDescribeSize(r.Capacity));
  line("Free Space:", wording::FormatDescribeSize(r.Free));
  line("Used Space:", wording::FormatDescribeSize(r.Used));
  line("State:", DescribeStateText(r));
  std::string ids = "[";
  if (r.PdIds) {
    for (size_t i = 0; i < r.PdIds->size(); ++i) {
      if (i > 0) ids += ' ';
      ids += std::to_string((*r.PdIds)[i]);
    }
  }
  line("PD IDs:", ids + "]");
  line("Number of VDs:", std::to_string(r.NumOfVds));
  line("Attributes:", "");
  if (r.Attrs) {
    for (const auto& [key, value] : *r.Attrs) line("", key + " = " + value);
  }
}

// Takes exactly one ID. "8" is out of range and fails as a format error, whereas a negative number
// passes and is left for the daemon to judge.
base::MaybeError CheckArgs(const cli::Args& args, DescribeDgState* st) {
  if (auto msg = common::ExactArgs(args, 1); !msg.empty()) return tvoutput::SyntaxError("%s", msg);
  // IDs are signed 4-bit numbers: -8 to 7.
  auto parsed = cli::ParseInt(args[0], 10, 4);
  if (const auto* e = std::get_if<cli::NumError>(&parsed)) {
    return tvoutput::SyntaxError("Specified DG ID incorrect format: %s", e->text);
  }
  st->dg_id = static_cast<int32_t>(std::get<int64_t>(parsed));
  return std::nullopt;
}

// Turns the daemon's record into the common result. The state is worked out once and spread over
// State, Progress and Status, which DescribeStateText later joins again.
DriveGroupDescribeResult DaemonResult(const tvapi::DriveGroupInfo& dg) {
  wording::StateText st = wording::GetDGIState(dg);
  DriveGroupDescribeResult r;
  r.DgId = dg.dg_id();
  r.Mode = ModeStr(dg);
  // The daemon counts blocks while the result holds bytes, so all three sizes are scaled by the
  // same factor.
  r.Capacity = dg.block_num() * tvapi::kBlockBytes;
  r.Free = dg.free_block_num() * tvapi::kBlockBytes;
  r.Used = dg.used_block_num() * tvapi::kBlockBytes;
  r.State = st.state;
  r.Progress = st.progress;
  r.Status = st.status;
  // The list is created only when there are drives; otherwise it stays null, as the result type
  // promises. Attrs below follows the same rule.
  if (!dg.pd_ids().empty()) r.PdIds.emplace(dg.pd_ids().begin(), dg.pd_ids().end());
  r.NumOfVds = dg.vd_num();
  if (!dg.attrs().empty()) r.Attrs.emplace(dg.attrs().begin(), dg.attrs().end());
  return r;
}

// An imported group: its record and the live state of its drives.
Outcome RunMD(int32_t dg_id) {
  // Held until the result is reported.
  auto md = std::make_shared<mdutil::MDConfigReading>(mdutil::ReadMDConfig());
  // Points into the reading held by md rather than at a copy, so it is valid only while md lives.
  const tvapi::MDDriveGroup* group = nullptr;
  // An unreadable configuration leaves group null just like an unknown ID, so both end in the same
  // "does not exist" line.
  if (md->config.ok()) {
    auto it = md->config.value.dg_map().find(static_cast<uint32_t>(dg_id));
    if (it != md->config.value.dg_map().end()) group = &it->second;
  }
  if (!group) {
    // Reported as an item line only: no status line and no JSON document.
    return Outcome::Lines(base::Error::Plain(tvoutput::Sprintf("DG%d does not exist", dg_id)),
                          tvoutput::Sprintf("DG%d", dg_id));
  }
  DriveGroupDescribeResult r;
  r.DgId = dg_id;
  r.Mode = group->mode();
  r.Capacity = group->capacity();
  // An imported group is reported as fully used: a capacity of 500 gives 0 free and 500 used.
  r.Free = 0;
  r.Used = group->capacity();
  r.State = mdutil::GetDGState(*group);
  if (!group->pds().empty()) {
    r.PdIds.emplace();
    for (const auto& [pd_id, nqn] : group->pds()) r.PdIds->push_back(pd_id);
    // Iteration order of a protobuf map is unspecified, so sorting keeps the output the same from
    // run to run.
    std::sort(r.PdIds->begin(), r.PdIds->end());
  }
  r.NumOfVds = group->vds_size();
  // The result is a separate object, but the shared pointer given to Hold keeps the reading alive
  // after this function returns.
  return Outcome::Of(std::nullopt, r, PrintDriveGroupDescribeResult).Hold(md);
}

// The ID alone picks the source: 3 goes to the daemon, 4 goes to the configuration file without
// any daemon call here. Negative IDs are below the limit and so go to the daemon too.
Outcome RunDescribe(tvapi::Client& api, int32_t dg_id) {
  if (dg_id >= tvapi::kFirstMDDgId) return RunMD(dg_id);
  tvapi::DriveGroupDescribeRequest req;
  req.set_dg_id(dg_id);
  tvapi::DriveGroupDescribeReply reply;
  if (auto err = api.Call(&tvapi::Api::DriveGroupDescribe, req, &reply)) return err;
  return Outcome::Of(std::nullopt, DaemonResult(reply.drive_group()),
                     PrintDriveGroupDescribeResult);
}

// Check stores the ID and Run uses it. The default is 0, so a Run without a preceding Check would
// describe DG0 instead of failing.
class DescribeDriveGroup : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "drive_group <DG_ID>";
    cmd.aliases = {"dg"};
    cmd.short_help = "Describe drive group information";
    cmd.long_help = "Describe drive group information";
    cmd.example =
        "  # Describe DG0\n"
        "    tolvactl describe dg 0";
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    return CheckArgs(args, &st_);
  }

  Outcome Run(run::Context& ctx) override { return RunDescribe(ctx.api(), st_.dg_id); }

 private:
  DescribeDgState st_;
};

}  // namespace

std::unique_ptr<run::Action> NewDescribeDriveGroup() {
  return std::make_unique<DescribeDriveGroup>();
}

}  // namespace subcmd
