// edit physical_drive: changes one setting (marker, hotspare role, locating light) of one or more
// PDs, with one verdict per PD.
#include <chrono>
#include <optional>

#include "common/args.h"
#include "common/attr.h"
#include "common/range_id.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/id_space.h"
#include "tvapi/ids.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

// Shared by the table and the comparison in CheckEdit, which must agree or hotspare values would
// miss their own check.
constexpr char kHotspare[] = "hotspare";

// Returned by value because callers pass their copy to ReplaceExistIDs, which works on the table
// in place.
common::AttrTable EditPhysicalDriveAttrs() {
  return {{"marker", {"offline", "online", "bad", "good"}},
          {kHotspare, {"none", "global", common::kDGIDPlaceholder}},
          {"locating", {"start", "stop"}}};
}

// A list is created only when its first PD arrives, so an edit without failures leaves FailedPdIds
// unset rather than empty.
struct EditPhysicalDriveResult {
  std::optional<std::vector<uint32_t>> SuccessfulPdIds;
  std::optional<std::vector<tvoutput::FailedIdStatus>> FailedPdIds;

  static constexpr auto Fields() {
    using base::Field;
    using T = EditPhysicalDriveResult;
    return std::tuple{Field("SuccessfulPdIds", &T::SuccessfulPdIds),
                      Field("FailedPdIds", &T::FailedPdIds)};
  }
};

// What the check step hands to the run step.
struct EditPdRequest {
  std::vector<uint32_t> pd_ids;
  std::string attr;
  // For a hotspare given as DG IDs this is the joined list, not the typed text.
  std::string val;
};

// Successes are printed first, then failures, so the lines may not follow the typed order: if PD1
// of 0, 1 and 2 fails, the output runs PD0, PD2, PD1.
void PrintEditPhysicalDriveResult(cli::Command& cmd, const EditPhysicalDriveResult& r) {
  if (r.SuccessfulPdIds) {
    for (uint32_t id : *r.SuccessfulPdIds) {
      tvoutput::PrintCommandResult(cmd, std::nullopt, "PD%d", id);
    }
  }
  if (r.FailedPdIds) {
    for (const auto& f : *r.FailedPdIds) {
      tvoutput::PrintCommandResult(cmd, base::Error::Status(f.error_code, f.error_message), "PD%d",
                                   f.id);
    }
  }
}

// The message of a refused hotspare value, or "" when the value is accepted; `*val` becomes the
// drive-group IDs joined by "," when they are given as ID lists ("0-1 2" gives "0,1,2").
std::string CheckHotspare(const common::AttrTable& table, const cli::Args& args, std::string* val) {
  // Everything after the PD list and the attribute. CheckEdit has already made sure of at least
  // three arguments, which this and `args[2]` below rely on.
  cli::Args lists(args.begin() + 2, args.end());
  auto ids = common::ExpandRangeIdListArgs(lists, 0, tvapi::kLastDaemonDgId);
  // Words such as "none" and "global" are not ID lists, so they end up here and `*val` keeps the
  // typed word.
  if (!ids.ok()) return common::CheckValidAttr(table, {args[1], args[2]});
  // Collected separately so that a refusal halfway through the list leaves `*val` unchanged.
  std::string joined;
  for (uint32_t id : ids.value) {
    // An ID may be in range and still name no existing DG, so each one is also checked against the
    // table, which CheckEdit has prepared with the existing IDs.
    std::string msg = common::CheckValidAttr(table, {kHotspare, std::to_string(id)});
    if (!msg.empty()) return msg;
    if (!joined.empty()) joined += ",";
    joined += std::to_string(id);
  }
  *val = joined;
  return "";
}

// The PD list is parsed before the daemon is asked for its DGs, so a malformed list is refused
// without that lookup. `req` is written only once every check has passed.
base::MaybeError CheckEdit(tvapi::Client& api, const cli::Args& args, EditPdRequest* req) {
  if (auto msg = common::MinArgs(args, 3); !msg.empty()) {
    return tvoutput::SyntaxError("%s", msg);
  }
  auto ids = common::ExpandRangeIdList(args[0], 0, tvapi::kLastDaemonPdId);
  if (!ids.ok()) {
    return tvoutput::SyntaxError("Specified PD ID incorrect format: %s", ids.error->message());
  }
  common::AttrTable table = EditPhysicalDriveAttrs();
  common::ReplaceExistIDs(table, tvapi::GetExistDGIDs(api), {});
  std::string val = args[2];
  std::string msg = args[1] == kHotspare ? CheckHotspare(table, args, &val)
                                         : common::CheckValidAttr(table, {args[1], args[2]});
  if (!msg.empty()) return tvoutput::SyntaxError("%s", msg);
  *req = EditPdRequest{ids.value, args[1], val};
  return std::nullopt;
}

// Sends one request per PD, in list order. A failure is recorded and the loop goes on, so each PD
// ends up in exactly one of the two lists.
Outcome RunEdit(tvapi::Client& api, const EditPdRequest& edit) {
  // Every edit of this command runs under one deadline.
  const auto deadline = std::chrono::steady_clock::now() + tvapi::kCallTimeout;
  EditPhysicalDriveResult result;
  for (uint32_t id : edit.pd_ids) {
    tvapi::PhysicalDriveEditRequest req;
    req.set_pd_id(static_cast<int32_t>(id));
    req.set_attr(edit.attr);
    req.set_val(edit.val);
    tvapi::PhysicalDriveEditReply reply;
    // Worked out afresh for each PD: with a limit of 60 s and 45 s already spent, the next call
    // gets 15 s.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Once the time is used up, the remaining PDs are still passed to Call, with 0 ms instead of a
    // negative wait, so they get a verdict too.
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    if (auto err = api.Call(&tvapi::Api::PhysicalDriveEdit, req, &reply, left)) {
      auto [code, message] = tvoutput::ExtractCodeMessage(err);
      if (!result.FailedPdIds) result.FailedPdIds.emplace();
      result.FailedPdIds->push_back({id, code, message});
      continue;
    }
    if (!result.SuccessfulPdIds) result.SuccessfulPdIds.emplace();
    result.SuccessfulPdIds->push_back(id);
  }
  base::MaybeError outcome;
  // One failure is enough for this error, and it is the same when all PDs fail. The result goes
  // along with it, so the verdict for each PD is still reported.
  if (result.FailedPdIds) outcome = tvoutput::CommandPartialError("Failed to edit some PDs.");
  return Outcome::Of(outcome, result, PrintEditPhysicalDriveResult);
}

class EditPhysicalDrive : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "physical_drive <PD_ID> <Attribute> <Value>";
    cmd.aliases = {"pd"};
    cmd.short_help = "Edit physical drive setting";
    cmd.long_help = "Edit physical drive setting";
    // Uses the table before any DG IDs are filled in, so the help text needs no daemon call and
    // shows the placeholder.
    cmd.example =
        "  # Manually mark PD0 state to offline\n    tolvactl edit pd 0 marker offline\n\n  # "
        "Manually mark PD0 a bad drive\n    tolvactl edit pd 0 marker bad\n\n  # Set PD0 as a "
        "global hostspare\n    tolvactl edit pd 0 hotspare global\n\n  # Set PD0 as the hotspare "
        "for DG0, DG1 and DG2\n    tolvactl edit pd 0 hotspare 0-1 2\n\n  # Start locating PD0\n   "
        " "
        "tolvactl edit pd 0 locating start\n" +
        common::GenerateValidAttrStr(EditPhysicalDriveAttrs());
  }

  cli::Completion Complete(run::Context& ctx, const cli::Args& args,
                           const std::string& to_complete) override {
    if (args.empty()) {
      return cli::Completion{
          common::GetAllMatchedPrefix(tvapi::GetExistPDIDs(ctx.api()), to_complete),
          cli::kCompNoFileComp};
    }
    // Prepared the same way as in CheckEdit, so the completion offers the DG IDs that the check
    // would accept.
    common::AttrTable table = EditPhysicalDriveAttrs();
    common::ReplaceExistIDs(table, tvapi::GetExistDGIDs(ctx.api()), {});
    return common::CompleteValidAttr(table, cli::Args(args.begin() + 1, args.end()), to_complete);
  }

  // Unlike the drive group edit, this check already talks to the daemon, to learn which DGs exist.
  // Run depends on the `edit_` it fills.
  base::MaybeError Check(run::Context& ctx, const cli::Args& args) override {
    return CheckEdit(ctx.api(), args, &edit_);
  }

  Outcome Run(run::Context& ctx) override { return RunEdit(ctx.api(), edit_); }

 private:
  EditPdRequest edit_;
};

}  // namespace

std::unique_ptr<run::Action> NewEditPhysicalDrive() {
  return std::make_unique<EditPhysicalDrive>();
}

}  // namespace subcmd
