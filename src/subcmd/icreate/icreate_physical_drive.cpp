// icreate physical_drive: offers the free NVMe drives in a menu and hands the chosen ones to the
// daemon as PDs.
#include "base/error.h"
#include "common/trim.h"
#include "prompt/prompt.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvoutput/result.h"
#include "tvutils/numa.h"
#include "wording/size.h"

namespace subcmd {
namespace {

// Filled from the command's flags before RunWizard reads them; the defaults here match those given
// in Define.
struct ICreatePdOptions {
  bool dblfwd = false;
  int32_t numa_node = -1;  // -1: every node
};

// The NQNs of the drives the operator chose, in list order (possibly none). Errors come back
// unprinted.
base::Result<std::vector<std::string>> SelectNVMeDrives(tvapi::Client& api, int32_t numa_node) {
  tvapi::NVMeDriveListReply reply;
  if (auto err = api.Call(&tvapi::Api::NVMeDriveList, tvapi::NVMeDriveListRequest(), &reply)) {
    return *err;
  }
  // These pointers refer to messages inside reply, so they are good only while reply lives; the
  // function returns copies of the NQNs.
  std::vector<const tvapi::NVMeDrive*> drives;
  for (const auto& d : reply.nvme_drives()) {
    if (d.binded()) continue;
    // Only -1 turns the filter off. With --numa-node=1 a drive on node 0 is dropped, and another
    // negative number is compared like an ordinary node.
    if (numa_node != -1 && d.numa_node() != numa_node) continue;
    drives.push_back(&d);
  }
  // With nothing to offer the wizard ends here as a canceled operation, before a menu is opened.
  if (drives.empty()) return tvoutput::OperationCanceledError("No available NVMe drives");
  std::vector<std::string> options;
  for (const tvapi::NVMeDrive* d : drives) {
    // One text per entry of drives, in the same order: the menu answers with positions, and
    // position 2 must mean the same drive in both lists.
    options.push_back(
        tvoutput::Sprintf("NUMA:%s, Device Path:%s, NQN/WWID:%s, Model:%s, Capacity:%s",
                          tvutils::NumaNodeStr(d->numa_node()), d->dev_path(), d->nqn(),
                          common::TrimTrailingBlanks(d->model()),
                          wording::FormatSize(d->capacity(), wording::SizeUnits::kBinary)));
  }
  auto chosen = prompt::SelectMany("Choose one or more NVMe devices:", options, prompt::kPageSize);
  if (!chosen.ok()) return base::Error::Plain(chosen.failure().message);
  std::vector<std::string> nqns;
  // The NQN goes back exactly as the daemon sent it, without trimming, since it is used to name
  // the drive in the create request.
  for (size_t i : chosen.value()) nqns.push_back(drives[i]->nqn());
  return nqns;
}

// Writes one result per drive. A non-zero code becomes an error labelled with the GUID, as that
// drive has no PD number to show; a success shows both, as in "PD3 (guid)".
void PrintCreatedPDs(cli::Command& cmd, const tvapi::PhysicalDriveCreateReply& reply) {
  for (const auto& pd : reply.pds()) {
    if (pd.code() != 0) {
      tvoutput::PrintCommandResult(
          cmd, base::Error::Status(static_cast<uint32_t>(pd.code()), pd.error_message()), "%s",
          pd.guid());
    } else {
      tvoutput::PrintCommandResult(cmd, std::nullopt, "PD%d (%s)", pd.pd_id(), pd.guid());
    }
  }
}

// Runs selection, confirmation and creation in that order. Each early return comes before the
// create call, so a prompt failure or a refusal changes nothing on the daemon.
Outcome RunWizard(tvapi::Client& api, const ICreatePdOptions& o) {
  auto nqns = SelectNVMeDrives(api, o.numa_node);
  if (!nqns.ok()) return Outcome::Lines(nqns.error);
  // Nothing chosen is not asked to be confirmed.
  if (nqns.value.empty()) {
    return Outcome::Lines(tvoutput::OperationCanceledError("operation canceled"));
  }
  auto yes = prompt::Confirm("Create new physical drive now?", false);
  if (!yes.ok()) return Outcome::Lines(base::Error::Plain(yes.failure().message));
  if (!yes.value()) return Outcome::Lines(tvoutput::OperationCanceledError("operation canceled"));

  tvapi::PhysicalDriveCreateRequest req;
  for (const auto& nqn : nqns.value) {
    req.add_nvme_devs(nqn);
    // Added once per NQN so that both lists keep the same length: three chosen drives give three
    // NQNs and three times -1.
    req.add_pd_ids(-1);
  }
  req.set_door_bell_forward(o.dblfwd);
  req.set_replace(false);
  // Shared because the printing callback below keeps the reply after this function has returned.
  auto reply = std::make_shared<tvapi::PhysicalDriveCreateReply>();
  if (auto err = api.Call(&tvapi::Api::PhysicalDriveCreate, req, reply.get()))
    return Outcome::Lines(err);

  // The call as a whole may succeed while single drives fail. One non-zero code is enough to make
  // the outcome a partial error, and the other drives are still printed as created.
  base::MaybeError outcome;
  for (const auto& pd : reply->pds()) {
    if (pd.code() != 0) outcome = tvoutput::CommandPartialError("Failed to create some PDs");
  }
  // A line per drive; success adds none after them.
  return Outcome::Lines(outcome, "", [reply](cli::Command& cmd) { PrintCreatedPDs(cmd, *reply); });
}

class ICreatePhysicalDrive : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "physical_drive";
    cmd.aliases = {"pd"};
    cmd.short_help = "Create physical drives with interactive mode";
    cmd.long_help = "Create physical drives with interactive mode";
    cmd.Flags().Bool("dblfwd", 'f', false, "Door Bell Forwarding", &opts_.dblfwd);
    cmd.Flags().Int32("numa-node", 'n', -1, "Filter available NVMe drives by NUMA node",
                      &opts_.numa_node);
  }
  // The wizard asks for everything; arguments are ignored.
  base::MaybeError Check(run::Context&, const cli::Args&) override { return std::nullopt; }
  Outcome Run(run::Context& ctx) override { return RunWizard(ctx.api(), opts_); }
  bool ReportsInLines() const override { return true; }

 private:
  ICreatePdOptions opts_;
};

}  // namespace

std::unique_ptr<run::Action> NewICreatePhysicalDrive() {
  return std::make_unique<ICreatePhysicalDrive>();
}

}  // namespace subcmd
