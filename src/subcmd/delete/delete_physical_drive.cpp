// delete physical_drive: hands PDs back, with one verdict per PD. Imported (MD) PDs cannot be
// deleted one by one; their drive group is deleted instead.
#include "common/args.h"
#include "common/range_id.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/id_space.h"
#include "tvapi/ids.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

// Daemon PDs are 0 to 31; 32 and 33 name imported PDs, refused with their own message.
constexpr uint32_t kMaxDeletePdId = 33;

// Every requested PD should end up in one of the two lists, failed ones with the daemon's code and
// message.
struct PhysicalDriveDeleteResult {
  std::vector<uint32_t> SuccessfulPdIds;
  std::vector<tvoutput::FailedIdStatus> FailedPdIds;

  static constexpr auto Fields() {
    using base::Field;
    using T = PhysicalDriveDeleteResult;
    return std::tuple{Field("SuccessfulPdIds", &T::SuccessfulPdIds),
                      Field("FailedPdIds", &T::FailedPdIds)};
  }
};

// Successes are printed before failures, whatever order the IDs were typed in.
void PrintPhysicalDriveDeleteResult(cli::Command& cmd, const PhysicalDriveDeleteResult& r) {
  for (uint32_t id : r.SuccessfulPdIds) tvoutput::PrintCommandResult(cmd, std::nullopt, "PD%d", id);
  for (const auto& f : r.FailedPdIds) {
    tvoutput::PrintCommandResult(cmd, base::Error::Status(f.error_code, f.error_message), "PD%d",
                                 f.id);
  }
}

// Checks the IDs and writes *pd_ids only when all of them are acceptable; on an error the caller's
// list is left as it was.
base::MaybeError CheckDelete(const cli::Args& args, std::vector<uint32_t>* pd_ids) {
  if (auto msg = common::MinArgs(args, 1); !msg.empty()) return tvoutput::SyntaxError("%s", msg);
  auto ids = common::ExpandRangeIdListArgs(args, 0, kMaxDeletePdId);
  if (!ids.ok()) {
    return tvoutput::SyntaxError("Specified PD ID in incorrect format: %s", ids.error->message());
  }
  // Collects all imported IDs before refusing, so the message names them together: "0 32 33"
  // reports "32,33". PD0 is not deleted either, because the whole command stops.
  std::string md_ids;
  for (uint32_t id : ids.value) {
    if (id < static_cast<uint32_t>(tvapi::kFirstMDPdId)) continue;
    // The comma goes in front of every ID but the first, so the list has no trailing separator.
    if (!md_ids.empty()) md_ids += ",";
    md_ids += std::to_string(id);
  }
  if (!md_ids.empty()) {
    return tvoutput::GeneralError(
        "Cannot delete imported bootable PD: %s, please delete the DG directly.", md_ids);
  }
  *pd_ids = ids.value;
  return std::nullopt;
}

// Sends all PDs in one request and sorts the reply into successes and failures. It expects a list
// that CheckDelete has passed, with no imported PDs in it.
Outcome RunDelete(tvapi::Client& api, const std::vector<uint32_t>& pd_ids) {
  tvapi::PhysicalDriveDeleteRequest req;
  for (uint32_t id : pd_ids) req.add_pd_ids(id);
  req.set_replace(false);
  tvapi::PhysicalDriveDeleteReply reply;
  // An error here concerns the call as a whole, so there are no verdicts per PD to show.
  if (auto err = api.Call(&tvapi::Api::PhysicalDriveDelete, req, &reply)) return *err;
  PhysicalDriveDeleteResult result;
  for (const auto& f : reply.failed_pds()) {
    result.FailedPdIds.push_back({f.id(), f.code(), f.error_message()});
  }
  // The reply is read only for failures, so successes are the requested IDs minus those: 0, 1 and
  // 2 with 1 failed gives 0 and 2.
  result.SuccessfulPdIds = tvapi::FilterFailedIds(pd_ids, reply.failed_pds());
  base::MaybeError outcome;
  // One failed PD makes the outcome a partial error, but the lists are still passed on for
  // printing.
  if (!reply.failed_pds().empty()) {
    outcome = tvoutput::CommandPartialError("Failed to delete some PDs.");
  }
  return Outcome::Of(outcome, std::move(result), PrintPhysicalDriveDeleteResult);
}

// Check must run before Run, since it alone fills pd_ids_; before that the list is empty.
class DeletePhysicalDrive : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "physical_drive <PD_ID>...";
    cmd.aliases = {"pd"};
    cmd.short_help = "Delete a physical drive";
    cmd.long_help = "Delete a physical drive";
    cmd.example =
        "  # Delete PD0\n    tolvactl delete physical_drive 0\n\n  # Delete PD0, 1, 2 and 5\n    "
        "tolvactl delete physical_drive 0-2 5";
  }
  cli::Completion Complete(run::Context& ctx, const cli::Args& args,
                           const std::string& to_complete) override {
    // Offers the existing PDs that are not yet on the command line.
    auto left = common::RemoveExistArgs(tvapi::GetExistPDIDs(ctx.api()), args);
    // Looks at the number of unused PDs, not at how many match the typed prefix.
    int directive = left.size() < 2 ? cli::kCompNoSpace : cli::kCompNoFileComp;
    return cli::Completion{common::GetAllMatchedPrefix(left, to_complete), directive};
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    return CheckDelete(args, &pd_ids_);
  }
  Outcome Run(run::Context& ctx) override { return RunDelete(ctx.api(), pd_ids_); }

 private:
  // The expanded IDs, so a range such as 0-2 is held here as 0, 1 and 2.
  std::vector<uint32_t> pd_ids_;
};

}  // namespace

std::unique_ptr<run::Action> NewDeletePhysicalDrive() {
  return std::make_unique<DeletePhysicalDrive>();
}

}  // namespace subcmd
