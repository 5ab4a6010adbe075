// icreate drive_group: asks for a RAID mode and the free PDs, then creates the drive group.
#include <map>

#include "base/error.h"
#include "common/trim.h"
#include "prompt/prompt.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/id_space.h"
#include "tvoutput/result.h"
#include "wording/size.h"

namespace subcmd {
namespace {

// RAID mode words in ascending byte order, as the menu offers them.
const std::map<std::string, tvapi::DriveGroupMode>& ModeMap() {
  static const std::map<std::string, tvapi::DriveGroupMode> modes = {{"RAID0", tvapi::DGM_RAID0},
                                                                     {"RAID1", tvapi::DGM_RAID1},
                                                                     {"RAID10", tvapi::DGM_RAID10},
                                                                     {"RAID5", tvapi::DGM_RAID5},
                                                                     {"RAID6", tvapi::DGM_RAID6}};
  return modes;
}

// The chosen mode word. A prompt failure is written to standard error before it is returned.
base::Result<std::string> SelectRAIDMode(cli::Command& cmd) {
  std::vector<std::string> words;
  for (const auto& [word, mode] : ModeMap()) words.push_back(word);
  auto chosen = prompt::SelectOne("Drive group RAID mode:", words, prompt::kPageSize);
  if (!chosen.ok()) {
    cmd.err() << chosen.failure().message << "\n";
    return base::Error::Plain(chosen.failure().message);
  }
  return words[chosen.value()];
}

// The IDs of the chosen free PDs, in list order (possibly none). A failed list call is written
// to standard error, a prompt failure to standard output, before either is returned.
base::Result<std::vector<uint32_t>> SelectPhysicalDrives(tvapi::Client& api, cli::Command& cmd) {
  tvapi::PhysicalDriveListRequest req;
  req.set_dg_id(-1);
  req.set_all(false);
  req.set_free(true);
  tvapi::PhysicalDriveListReply reply;
  if (auto err = api.Call(&tvapi::Api::PhysicalDriveList, req, &reply)) {
    cmd.err() << tvoutput::Sprintf("List physical drive failed: %s\n", err->message());
    return *err;
  }
  std::vector<std::string> options;
  for (const auto& pd : reply.physical_drives()) {
    options.push_back(tvoutput::Sprintf(
        "PD ID:%d, NQN/WWID:%s, Model:%s, Capacity:%s", pd.pd_id(), pd.guid(),
        common::TrimTrailingBlanks(pd.model()),
        wording::FormatSize(pd.sector_num() * tvapi::kSectorBytes, wording::SizeUnits::kDecimal)));
  }
  auto chosen =
      prompt::SelectMany("Choose one or more physical drives:", options, prompt::kPageSize);
  if (!chosen.ok()) {
    cmd.out() << chosen.failure().message << "\n";
    return base::Error::Plain(chosen.failure().message);
  }
  std::vector<uint32_t> ids;
  for (size_t i : chosen.value()) ids.push_back(reply.physical_drives(static_cast<int>(i)).pd_id());
  return ids;
}

// True when confirmed. A prompt failure is written to standard output and counts as a refusal.
bool DriveGroupCreateConfirm(cli::Command& cmd) {
  auto yes = prompt::Confirm("Create new drive group now?", false);
  if (!yes.ok()) {
    cmd.out() << yes.failure().message << "\n";
    return false;
  }
  return yes.value();
}

Outcome RunWizard(run::Context& ctx) {
  cli::Command& cmd = ctx.cmd();
  auto mode = SelectRAIDMode(cmd);
  if (!mode.ok()) return Outcome::Lines(mode.error);
  auto pds = SelectPhysicalDrives(ctx.api(), cmd);
  if (!pds.ok()) return Outcome::Lines(pds.error);
  // An empty choice goes out as it is: the daemon answers it.
  if (!DriveGroupCreateConfirm(cmd))
    return Outcome::Lines(tvoutput::OperationCanceledError("operation canceled"));

  tvapi::DriveGroupCreateRequest req;
  for (uint32_t id : pds.value) req.add_pd_ids(id);
  req.set_mode(ModeMap().at(mode.value));
  req.set_description("");
  tvapi::DriveGroupCreateReply reply;
  if (auto err = ctx.api().Call(&tvapi::Api::DriveGroupCreate, req, &reply))
    return Outcome::Lines(err);
  return Outcome::Lines(std::nullopt, tvoutput::Sprintf("DG%d", reply.dg_id()));
}

class ICreateDriveGroup : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "drive_group";
    cmd.aliases = {"dg"};
    cmd.short_help = "Create a drive group with interactive mode";
    cmd.long_help = "Create a drive group with interactive mode";
  }
  // The wizard asks for everything; arguments are ignored.
  base::MaybeError Check(run::Context&, const cli::Args&) override { return std::nullopt; }
  Outcome Run(run::Context& ctx) override { return RunWizard(ctx); }
  bool ReportsInLines() const override { return true; }
};

}  // namespace

std::unique_ptr<run::Action> NewICreateDriveGroup() {
  return std::make_unique<ICreateDriveGroup>();
}

}  // namespace subcmd
