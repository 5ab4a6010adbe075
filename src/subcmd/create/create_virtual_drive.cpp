// create virtual_drive: carves a virtual drive out of a drive group's free space.
#include <variant>

#include "cli/examples.h"
#include "cli/numparse.h"
#include "common/args.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/ids.h"
#include "tvoutput/result.h"
#include "wording/size.h"

namespace subcmd {
namespace {

// A size that comes to zero bytes is refused with this code, not as a syntax error.
constexpr uint32_t kZeroSizeCode = 14;

// Names the new drive by both IDs, because a virtual drive is addressed within its drive group.
struct VirtualDriveCreateResult {
  uint32_t DgId = 0;
  uint32_t VdId = 0;

  static constexpr auto Fields() {
    using base::Field;
    using T = VirtualDriveCreateResult;
    return std::tuple{Field("DgId", &T::DgId), Field("VdId", &T::VdId)};
  }
};

// What the check step hands to the run step.
struct CreateVdOptions {
  int32_t dg_id = 0;
  uint64_t size = 0;  // bytes; 0 with all_size
  bool all_size = false;
  bool force_clean = false;
};

// Fills every option except force_clean, which comes from its flag. Whether the group exists or
// has enough room is not checked here.
base::MaybeError CheckArgs(const cli::Args& args, CreateVdOptions* opts) {
  if (auto msg = common::MinArgs(args, 1); !msg.empty()) {
    return tvoutput::SyntaxError("%s", msg);
  }
  // Base 10 and a 32-bit limit are asked for, so the narrowing cast to int32_t below cannot lose
  // digits.
  auto dg = cli::ParseInt(args[0], 10, 32);
  if (auto* e = std::get_if<cli::NumError>(&dg)) {
    return tvoutput::SyntaxError("Specified DG ID incorrect format: %s", e->text);
  }
  opts->dg_id = static_cast<int32_t>(std::get<int64_t>(dg));
  // A lone DG ID means "use all free space": "0" sets all_size, while "0 500GB" clears it and
  // requires a valid size.
  opts->all_size = args.size() == 1;
  // Reset first so that size is 0 whenever all_size is set.
  opts->size = 0;
  if (!opts->all_size) {
    auto size = wording::ParseSize(args[1]);
    if (!size.ok()) {
      return tvoutput::SyntaxError("Specified VD size in incorrect format: %s",
                                   size.error->message());
    }
    // Text that does not parse was already refused as a syntax error. A well-formed zero lands
    // here and gets its own status code, so the order of the two tests decides which error the
    // user sees.
    if (size.value == 0) {
      return base::Error::Status(kZeroSizeCode, "Can not create zero size VD");
    }
    opts->size = size.value;
  }
  return std::nullopt;
}

// Sends size and all_size together; CheckArgs guarantees that either all_size is set with size 0,
// or size is nonzero.
tvapi::VirtualDriveCreateRequest BuildRequest(const CreateVdOptions& opts) {
  tvapi::VirtualDriveCreateRequest req;
  req.set_dg_id(opts.dg_id);
  req.set_size(opts.size);
  req.set_all_size(opts.all_size);
  req.set_force_clean(opts.force_clean);
  return req;
}

void PrintVirtualDriveCreateResult(cli::Command& cmd, const VirtualDriveCreateResult& r) {
  tvoutput::PrintCommandResult(cmd, std::nullopt, "DG%d/VD%d", r.DgId, r.VdId);
}

// Check must succeed before Run, which builds its request from opts_ without looking at the
// arguments again.
class CreateVirtualDrive : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "virtual_drive <DG_ID> [size]";
    cmd.aliases = {"vd"};
    cmd.short_help = "Create a virtual drive";
    cmd.long_help = "Create a virtual drive.";
    cmd.example = cli::FormatExamples({
        {.comment = "Create a VD with all DG0's free size",
         .command_line = "tolvactl create virtual_drive 0"},
        {.comment = "Create a 500GB VD on DG0",
         .command_line = "tolvactl create virtual_drive 0 500GB"},
    });
    cmd.Flags().Bool("force-clean", 'f', false, "Ignore initialization", &opts_.force_clean);
  }

  cli::Completion Complete(run::Context& ctx, const cli::Args& args,
                           const std::string& word) override {
    // The second word is a free-form size, so there is nothing to look up; the single empty
    // candidate comes with file completion turned off.
    if (!args.empty()) return cli::Completion{{""}, cli::kCompNoFileComp};
    return cli::Completion{common::GetAllMatchedPrefix(tvapi::GetExistDGIDs(ctx.api()), word),
                           cli::kCompNoFileComp};
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    return CheckArgs(args, &opts_);
  }

  Outcome Run(run::Context& ctx) override {
    tvapi::VirtualDriveCreateReply reply;
    if (auto err = ctx.api().Call(&tvapi::Api::VirtualDriveCreate, BuildRequest(opts_), &reply)) {
      return err;
    }
    // The group ID is taken from the checked option and only the drive ID from the reply: group 0
    // with a reply of 2 prints as DG0/VD2.
    VirtualDriveCreateResult result{static_cast<uint32_t>(opts_.dg_id),
                                    static_cast<uint32_t>(reply.vd_id())};
    return Outcome::Of(std::nullopt, result, PrintVirtualDriveCreateResult);
  }

 private:
  CreateVdOptions opts_;
};

}  // namespace

std::unique_ptr<run::Action> NewCreateVirtualDrive() {
  return std::make_unique<CreateVirtualDrive>();
}

}  // namespace subcmd
