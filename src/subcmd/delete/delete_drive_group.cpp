// delete drive_group: deletes daemon drive groups and removes imported MD group 4 from its record.
#include "common/args.h"
#include "common/range_id.h"
#include "mdutil/md_config.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/id_space.h"
#include "tvapi/ids.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

// The highest ID this command accepts: the daemon's 0 to 3 and the first MD group.
constexpr uint32_t kMaxDeleteDgId = tvapi::kFirstMDDgId;

// Splits the requested IDs into those deleted and those refused, the latter with code and message.
// Daemon and MD groups share both lists.
struct DeleteDriveGroupResult {
  std::vector<uint32_t> SuccessfulDgIds;
  std::vector<tvoutput::FailedIdStatus> FailedDgIds;

  static constexpr auto Fields() {
    using base::Field;
    using T = DeleteDriveGroupResult;
    return std::tuple{Field("SuccessfulDgIds", &T::SuccessfulDgIds),
                      Field("FailedDgIds", &T::FailedDgIds)};
  }
};

// Prints all successes first, then all failures, so lines may not follow the order of the
// arguments.
void PrintDeleteDriveGroupResult(cli::Command& cmd, const DeleteDriveGroupResult& r) {
  for (uint32_t id : r.SuccessfulDgIds) tvoutput::PrintCommandResult(cmd, std::nullopt, "DG%d", id);
  for (const auto& f : r.FailedDgIds) {
    tvoutput::PrintCommandResult(cmd, base::Error::Status(f.error_code, f.error_message), "DG%d",
                                 f.id);
  }
}

// Deletes in two stages, daemon groups in one request and MD groups one at a time, then merges the
// failures into a single result.
Outcome RunDelete(tvapi::Client& api, const std::vector<uint32_t>& dg_ids) {
  std::vector<uint32_t> daemon_ids, md_ids;
  // IDs below kFirstMDDgId belong to the daemon: a request for 0, 3 and 4 puts 0 and 3 in
  // daemon_ids and 4 in md_ids.
  for (uint32_t id : dg_ids)
    (id < static_cast<uint32_t>(tvapi::kFirstMDDgId) ? daemon_ids : md_ids).push_back(id);

  google::protobuf::RepeatedPtrField<tvapi::FailedIDStatus> failed;
  // With only MD groups requested, no delete request is sent to the daemon.
  if (!daemon_ids.empty()) {
    tvapi::DriveGroupDeleteRequest req;
    for (uint32_t id : daemon_ids) req.add_dg_ids(id);
    tvapi::DriveGroupDeleteReply reply;
    // If the call itself fails, the command ends here, before any MD group has been touched.
    if (auto err = api.Call(&tvapi::Api::DriveGroupDelete, req, &reply)) return *err;
    failed = reply.failed_dgs();
  }
  // DeleteDG takes the MD lock itself, once per group.
  for (uint32_t id : md_ids) {
    // A failure is recorded in the same form as the daemon's own, and the loop continues with the
    // next group.
    if (auto err = mdutil::DeleteDG(id)) {
      auto [code, message] = tvoutput::ExtractCodeMessage(err);
      tvapi::FailedIDStatus* f = failed.Add();
      f->set_id(id);
      f->set_code(code);
      f->set_error_message(message);
    }
  }

  DeleteDriveGroupResult result;
  // Successes are worked out by taking the failed IDs from the requested ones: 0, 1 and 4 with 1
  // failed leaves 0 and 4. This must come after the MD loop, or failed MD groups would count as
  // deleted.
  result.SuccessfulDgIds = tvapi::FilterFailedIds(dg_ids, failed);
  for (const auto& f : failed)
    result.FailedDgIds.push_back(tvoutput::FailedIdStatus{f.id(), f.code(), f.error_message()});
  base::MaybeError outcome;
  // The partial error sets the command's outcome, while the result still carries both lists.
  if (!failed.empty()) outcome = tvoutput::CommandPartialError("Failed to delete some DGs.");
  return Outcome::Of(outcome, std::move(result), PrintDeleteDriveGroupResult);
}

cli::Completion CompleteArgs(tvapi::Client& api, const cli::Args& args,
                             const std::string& to_complete) {
  // Groups already on the command line are not offered a second time.
  auto left = common::RemoveExistArgs(tvapi::GetExistDGIDs(api), args);
  int directive = left.size() <= 1 ? cli::kCompNoSpace : cli::kCompNoFileComp;
  return {common::GetAllMatchedPrefix(left, to_complete), directive};
}

// Check expands and stores the IDs, and Run uses only that stored list.
class DeleteDriveGroup : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "drive_group <DG_ID>...";
    cmd.aliases = {"dg"};
    cmd.short_help = "Delete a drive group";
    cmd.long_help = "Delete a drive group";
    cmd.example =
        "  # Delete DG0\n"
        "    tolvactl delete drive_group 0\n"
        "\n"
        "  # Delete DG0,1,2 and 5\n"
        "    tolvactl delete drive_group 0-2 5";
  }

  cli::Completion Complete(run::Context& ctx, const cli::Args& args,
                           const std::string& word) override {
    return CompleteArgs(ctx.api(), args, word);
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    if (auto msg = common::MinArgs(args, 1); !msg.empty()) return tvoutput::SyntaxError("%s", msg);
    // Any bad or out-of-range ID refuses the whole command, so nothing is deleted on a half-valid
    // list.
    auto ids = common::ExpandRangeIdListArgs(args, 0, kMaxDeleteDgId);
    if (!ids.ok()) {
      return tvoutput::SyntaxError("Specified DG ID incorrect: %s", ids.error->message());
    }
    dg_ids_ = std::move(ids.value);
    return std::nullopt;
  }

  Outcome Run(run::Context& ctx) override { return RunDelete(ctx.api(), dg_ids_); }

 private:
  std::vector<uint32_t> dg_ids_;
};

}  // namespace

std::unique_ptr<run::Action> NewDeleteDriveGroup() { return std::make_unique<DeleteDriveGroup>(); }

}  // namespace subcmd
