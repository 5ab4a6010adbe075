// replace physical_drive: asks the daemon to replace one PD by a new device.
#include <array>
#include <string_view>
#include <variant>

#include "cli/numparse.h"
#include "common/args.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/ids.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

// The accepted beginnings of the new device's name, in the order they are listed.
constexpr std::array<std::string_view, 8> kReplacementPrefixes = {
    "/dev/nvme", "/dev/sd", "tolva.blk:", "t10.", "naa.", "nqn.", "uuid.", "eui."};

// Written by CheckReplace only after all its checks have passed, so a refused command line leaves
// it unchanged.
struct ReplacePdRequest {
  int32_t old_pd = 0;
  std::string new_dev;
};

// The count is checked first because the later steps index args[0] and args[1].
base::MaybeError CheckReplace(const cli::Args& args, ReplacePdRequest* req) {
  if (auto msg = common::ExactArgs(args, 2); !msg.empty()) {
    return tvoutput::SyntaxError("%s", msg);
  }
  if (auto msg = common::CheckUTF8Args({args[1]}); !msg.empty()) {
    return tvoutput::SyntaxError("%s", msg);
  }
  // Parsing as a decimal of 32 bits is what lets the cast to int32_t below keep the value.
  auto parsed = cli::ParseInt(args[0], 10, 32);
  if (auto* e = std::get_if<cli::NumError>(&parsed)) {
    return tvoutput::SyntaxError("Specified incorrect PD ID format: %s", e->text);
  }
  // Only the beginning of the name is compared: "/dev/nvme1" passes through "/dev/nvme", while a
  // bare "nvme1" matches no entry. Whether the device exists is not checked here.
  if (auto msg = common::CheckValidPrefix(kReplacementPrefixes, {args[1]}); !msg.empty()) {
    return tvoutput::SyntaxError("%s", msg);
  }
  *req = ReplacePdRequest{static_cast<int32_t>(std::get<int64_t>(parsed)), args[1]};
  return std::nullopt;
}

// Candidates: the existing PDs for the one to replace, then the free NVMe drives for the new
// device; nothing after that.
cli::Completion CompleteReplace(tvapi::Client& api, const cli::Args& args,
                                const std::string& to_complete) {
  // args holds the words already complete, so its size tells which argument is being typed.
  // kCompNoFileComp is returned in each case, so that file names are not offered instead.
  if (args.empty()) {
    return {common::GetAllMatchedPrefix(tvapi::GetExistPDIDs(api), to_complete),
            cli::kCompNoFileComp};
  }
  if (args.size() == 1) {
    return {common::GetAllMatchedPrefix(tvapi::GetAvailableNVMes(api), to_complete),
            cli::kCompNoFileComp};
  }
  return {{}, cli::kCompNoFileComp};
}

// The outcome is just the error of the call, if there is one; the reply is received but not shown.
Outcome RunReplace(tvapi::Client& api, const ReplacePdRequest& replace) {
  tvapi::PhysicalDriveReplaceRequest req;
  req.set_old_pd(replace.old_pd);
  req.set_new_dev_id(replace.new_dev);
  tvapi::PhysicalDriveReplaceReply reply;
  return api.Call(&tvapi::Api::PhysicalDriveReplace, req, &reply);
}

// Check must succeed before Run: the untouched request has old_pd 0, which is also a real PD ID,
// as the help example shows.
class ReplacePhysicalDrive : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "physical_drive <OLD_PD_ID> <NEW_DEV_[NQN|WWID|PATH]>";
    cmd.aliases = {"pd"};
    cmd.short_help = "Replace a physical drive";
    cmd.long_help = "Replace a physical drive";
    cmd.example =
        "  # Replace PD0 with /dev/nvme1\n    tolvactl replace physical_drive 0 /dev/nvme1\n";
  }

  cli::Completion Complete(run::Context& ctx, const cli::Args& args,
                           const std::string& to_complete) override {
    return CompleteReplace(ctx.api(), args, to_complete);
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    return CheckReplace(args, &replace_);
  }

  Outcome Run(run::Context& ctx) override { return RunReplace(ctx.api(), replace_); }

 private:
  ReplacePdRequest replace_;
};

}  // namespace

std::unique_ptr<run::Action> NewReplacePhysicalDrive() {
  return std::make_unique<ReplacePhysicalDrive>();
}

}  // namespace subcmd
