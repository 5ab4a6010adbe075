// icreate virtual_drive: asks for a drive group and a size, then creates the virtual drive.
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

// The full enumeration name of a mode (DGM_RAID5); a number the enumeration does not name is
// shown as its decimal number.
std::string ModeName(int mode) {
  const std::string& name = tvapi::DriveGroupMode_Name(mode);
  return name.empty() ? std::to_string(mode) : name;
}

// The chosen drive group. A failed list call and a prompt failure are written to standard error
// before they are returned; a choice is echoed there as "{option index}" without a line break.
base::Result<tvapi::DriveGroupAbstract> SelectDriveGroup(tvapi::Client& api, cli::Command& cmd) {
  tvapi::DriveGroupListRequest req;
  req.set_all(true);
  tvapi::DriveGroupListReply reply;
  if (auto err = api.Call(&tvapi::Api::DriveGroupList, req, &reply)) {
    cmd.err() << tvoutput::Sprintf("List drive group failed: %s", err->message()) << "\n";
    return *err;
  }
  auto bytes = [](uint64_t blocks) {
    return wording::FormatSize(blocks * tvapi::kBlockBytes, wording::SizeUnits::kDecimal);
  };
  std::vector<std::string> options;
  for (const auto& dg : reply.drive_groups()) {
    options.push_back(
        tvoutput::Sprintf("DG ID: %d, Mode: %s, VD Num: %d, Capacity: %s, Free: %s, Used: %s",
                          dg.dg_id(), ModeName(dg.mode()), dg.vd_num(), bytes(dg.block_num()),
                          bytes(dg.free_block_num()), bytes(dg.used_block_num())));
  }
  auto chosen = prompt::SelectOne("Select drive group:", options, prompt::kPageSize);
  if (!chosen.ok()) {
    cmd.err() << chosen.failure().message << "\n";
    return base::Error::Plain(chosen.failure().message);
  }
  cmd.err() << "{" << options[chosen.value()] << " " << chosen.value() << "}";
  cmd.err().flush();
  return reply.drive_groups(static_cast<int>(chosen.value()));
}

// The size in bytes: the free bytes for an empty answer, else the answer as a size.
base::Result<uint64_t> AskVirtualDriveSize(uint64_t free_bytes) {
  auto answer = prompt::AskText(tvoutput::Sprintf("Virtual drive size (default: %d):", free_bytes));
  if (!answer.ok()) return base::Error::Plain(answer.failure().message);
  if (common::TrimSpace(answer.value()).empty()) return free_bytes;
  auto size = wording::ParseSize(answer.value());
  if (!size.ok()) return *size.error;
  if (size.value == 0) return base::Error::Plain("VD size MUST greater than 0");
  return size.value;
}

// True when confirmed. A prompt failure is written to standard output and counts as a refusal.
bool VirtualDriveCreateConfirm(cli::Command& cmd) {
  auto yes = prompt::Confirm("Create new virtual drive now?", false);
  if (!yes.ok()) {
    cmd.out() << yes.failure().message << "\n";
    return false;
  }
  return yes.value();
}

Outcome RunWizard(run::Context& ctx) {
  cli::Command& cmd = ctx.cmd();
  auto dg = SelectDriveGroup(ctx.api(), cmd);
  if (!dg.ok()) return Outcome::Lines(tvoutput::SyntaxError("%s", dg.error->message()));
  const int32_t dg_id = dg.value.dg_id();
  const std::string in_dg = tvoutput::Sprintf("in DG%d", dg_id);
  auto size = AskVirtualDriveSize(dg.value.free_block_num() * tvapi::kBlockBytes);
  if (!size.ok()) return Outcome::Lines(size.error, in_dg);
  if (!VirtualDriveCreateConfirm(cmd)) {
    return Outcome::Lines(tvoutput::OperationCanceledError("operation canceled"));
  }

  tvapi::VirtualDriveCreateRequest req;
  req.set_dg_id(dg_id);
  req.set_size(size.value);
  tvapi::VirtualDriveCreateReply reply;
  if (auto err = ctx.api().Call(&tvapi::Api::VirtualDriveCreate, req, &reply))
    return Outcome::Lines(err, in_dg);
  return Outcome::Lines(std::nullopt, tvoutput::Sprintf("VD%d in DG%d", reply.vd_id(), dg_id));
}

class ICreateVirtualDrive : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "virtual_drive";
    cmd.aliases = {"vd"};
    cmd.short_help = "Create a virtual drive with interactive mode";
    cmd.long_help = "Create a virtual drive with interactive mode";
  }
  // The wizard asks for everything; arguments are ignored.
  base::MaybeError Check(run::Context&, const cli::Args&) override { return std::nullopt; }
  Outcome Run(run::Context& ctx) override { return RunWizard(ctx); }
  bool ReportsInLines() const override { return true; }
};

}  // namespace

std::unique_ptr<run::Action> NewICreateVirtualDrive() {
  return std::make_unique<ICreateVirtualDrive>();
}

}  // namespace subcmd
