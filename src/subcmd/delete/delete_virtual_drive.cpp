// delete virtual_drive: deletes virtual drives of one drive group, highest VD ID first.
#include <algorithm>
#include <functional>
#include <variant>

#include "cli/examples.h"
#include "cli/numparse.h"
#include "common/args.h"
#include "common/range_id.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/id_space.h"
#include "tvapi/ids.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

// The DG ID is read as a signed 4-bit number: -8 to 7.
constexpr int kDgIdBits = 4;

// The requested IDs split by outcome, with the daemon's code and message kept for each failure.
// Fields() pairs every member with its reported name, so a new member needs an entry there as
// well.
struct DeleteVirtualDriveResult {
  uint32_t DgId = 0;
  std::vector<uint32_t> SuccessfulVdIds;
  std::vector<tvoutput::FailedIdStatus> FailedVdIds;

  static constexpr auto Fields() {
    using base::Field;
    using T = DeleteVirtualDriveResult;
    return std::tuple{Field("DgId", &T::DgId), Field("SuccessfulVdIds", &T::SuccessfulVdIds),
                      Field("FailedVdIds", &T::FailedVdIds)};
  }
};

// Filled from two sides: the flag parser writes force through the pointer bound in Define, while
// CheckArgs writes dg_id and vd_ids. CheckArgs therefore must not reset the whole struct, or a
// typed --force would be lost.
struct DeleteVdOptions {
  int32_t dg_id = 0;
  std::vector<uint32_t> vd_ids;  // highest first
  bool force = false;
};

// Checks run from cheap to specific: argument count, DG ID, imported group, then VD IDs. The first
// failure returns at once, so opts may be partly filled after an error and must not be used.
base::MaybeError CheckArgs(const cli::Args& args, DeleteVdOptions* opts) {
  if (auto msg = common::MinArgs(args, 2); !msg.empty()) return tvoutput::SyntaxError("%s", msg);
  // 7 is the highest ID that parses; "8" does not fit 4 signed bits and ends as a syntax error.
  // Negative numbers parse and also pass the upper-limit test below.
  auto dg = cli::ParseInt(args[0], 10, kDgIdBits);
  if (auto* e = std::get_if<cli::NumError>(&dg)) {
    return tvoutput::SyntaxError("Specified DG ID incorrect format: %s", e->text);
  }
  opts->dg_id = static_cast<int32_t>(std::get<int64_t>(dg));
  if (opts->dg_id > tvapi::kLastDaemonDgId) {
    return tvoutput::GeneralError("Cannot delete imported VD(s). Please delete the DG directly.");
  }
  // Everything after the DG ID is a VD ID or a range. MinArgs has already ensured two arguments,
  // so begin() + 1 is valid here.
  auto ids = common::ParseRangedStr2Uint32(cli::Args(args.begin() + 1, args.end()));
  if (!ids.ok()) {
    return tvoutput::SyntaxError("Specified VD ID in incorrect format: %s", ids.error->message());
  }
  opts->vd_ids = ids.value;
  // Typing "0-2 5" gives 0, 1, 2, 5, which becomes 5, 2, 1, 0. Sorting does not remove duplicates.
  std::sort(opts->vd_ids.begin(), opts->vd_ids.end(), std::greater<>());
  return std::nullopt;
}

tvapi::VirtualDriveDeleteRequest BuildRequest(const DeleteVdOptions& opts) {
  tvapi::VirtualDriveDeleteRequest req;
  // A negative DG ID travels as its two's-complement value; the daemon refuses it.
  req.set_dg_id(static_cast<uint32_t>(opts.dg_id));
  // Appending keeps the descending order that CheckArgs set up, so the daemon receives the IDs
  // highest first.
  for (uint32_t id : opts.vd_ids) req.add_vd_ids(id);
  req.set_force(opts.force);
  return req;
}

// Prints one line per VD, successes before failures. An empty error marks a line as a success; a
// failure carries the daemon's own code and message.
void PrintDeleteVirtualDriveResult(cli::Command& cmd, const DeleteVirtualDriveResult& r) {
  for (uint32_t id : r.SuccessfulVdIds) {
    tvoutput::PrintCommandResult(cmd, std::nullopt, "DG%d/VD%d", r.DgId, id);
  }
  for (const auto& f : r.FailedVdIds) {
    tvoutput::PrintCommandResult(cmd, base::Error::Status(f.error_code, f.error_message),
                                 "DG%d/VD%d", r.DgId, f.id);
  }
}

// Failure has two levels. If the call itself fails, only that error is returned and there is no
// result. If single VDs fail, the full result is still returned beside a partial error, so the
// user sees both lists.
Outcome RunDelete(tvapi::Client& api, const DeleteVdOptions& opts) {
  tvapi::VirtualDriveDeleteReply reply;
  if (auto err = api.Call(&tvapi::Api::VirtualDriveDelete, BuildRequest(opts), &reply)) {
    return *err;
  }
  DeleteVirtualDriveResult result;
  result.DgId = static_cast<uint32_t>(opts.dg_id);
  // The reply names only failures, so success is inferred as requested minus failed: 5, 2, 1, 0
  // with 2 failed leaves 5, 1, 0.
  result.SuccessfulVdIds = tvapi::FilterFailedIds(opts.vd_ids, reply.failed_vds());
  for (const auto& f : reply.failed_vds()) {
    result.FailedVdIds.push_back(tvoutput::FailedIdStatus{f.id(), f.code(), f.error_message()});
  }
  base::MaybeError outcome;
  if (!reply.failed_vds().empty()) {
    outcome = tvoutput::CommandPartialError("Failed to delete some VDs.");
  }
  // The result is moved out here, so nothing may read it after this line.
  return Outcome::Of(outcome, std::move(result), PrintDeleteVirtualDriveResult);
}

// Candidates for the VD IDs: the existing VDs of the typed DG, less those already typed.
cli::Completion CompleteArgs(tvapi::Client& api, const cli::Args& args,
                             const std::string& to_complete) {
  auto dg_ids = tvapi::GetExistDGIDs(api);
  if (args.empty()) {
    return cli::Completion{common::GetAllMatchedPrefix(dg_ids, to_complete), cli::kCompNoFileComp};
  }
  // The typed DG is compared as text before it is parsed, so an ID that is not listed offers no
  // candidates and costs no VD query.
  if (std::find(dg_ids.begin(), dg_ids.end(), args[0]) == dg_ids.end()) {
    return cli::Completion{{}, cli::kCompNoSpace};
  }
  auto dg = cli::ParseUint(args[0], 10, 32);
  if (!std::holds_alternative<uint64_t>(dg)) return cli::Completion{{}, cli::kCompNoSpace};
  auto vd_ids = tvapi::GetExistVDIDs(api, static_cast<uint32_t>(std::get<uint64_t>(dg)));
  auto left = common::RemoveExistArgs(vd_ids, cli::Args(args.begin() + 1, args.end()));
  // The count is taken before the prefix filter. With 1 and 10 left and "10" typed, it is still 2,
  // although only one candidate matches.
  int directive = left.size() < 2 ? cli::kCompNoSpace : cli::kCompNoFileComp;
  return cli::Completion{common::GetAllMatchedPrefix(left, to_complete), directive};
}

// Define, Check and Run share opts_ and must come in that order: Define binds the flag, Check adds
// the IDs, and Run sends what it finds.
class DeleteVirtualDrive : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "virtual_drive <DG_ID> <VD_ID>...";
    cmd.aliases = {"vd"};
    cmd.short_help = "Delete a virtual drive";
    cmd.long_help = "Delete a virtual drive";
    cmd.example = cli::FormatExamples({
        {.comment = "Delete VD0 in DG0", .command_line = "tolvactl delete virtual_drive 0 0"},
        {.comment = "Delete VD0,1,2 and 5 in DG0",
         .command_line = "tolvactl delete virtual_drive 0 0-2 5"},
    });
    // The parser keeps a pointer into this object, so the action has to stay alive and in place
    // while flags are parsed.
    cmd.Flags().Bool("force", 'f', false, "Delete VD forcibly", &opts_.force);
  }
  cli::Completion Complete(run::Context& ctx, const cli::Args& args,
                           const std::string& to_complete) override {
    return CompleteArgs(ctx.api(), args, to_complete);
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    return CheckArgs(args, &opts_);
  }
  Outcome Run(run::Context& ctx) override { return RunDelete(ctx.api(), opts_); }

 private:
  DeleteVdOptions opts_;
};

}  // namespace

std::unique_ptr<run::Action> NewDeleteVirtualDrive() {
  return std::make_unique<DeleteVirtualDrive>();
}

}  // namespace subcmd
