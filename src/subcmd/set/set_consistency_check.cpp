// set consistency_check: the schedule mode (with its base date and hour), the policy, or the
// drive groups excluded from scheduled checks.
#include <array>
#include <string_view>

#include "cc/schedule.h"
#include "common/args.h"
#include "common/range_id.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/id_space.h"
#include "tvapi/ids.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

// These words must agree with the branches in RunSet and CompleteArgs and with the `use` line in
// Define; a new config has to be added to each of them.
constexpr std::array<std::string_view, 3> kConfigs = {"schedule_mode", "policy", "excluded_dgs"};

// "  Schedule Modes:" or "  Policies:" over one "\t- word" line per word.
std::string WordList(const char* title, const std::vector<std::string>& words) {
  std::string out = std::string("  ") + title + ":";
  for (const auto& w : words) out += "\n\t- " + w;
  // There is no trailing newline, so the caller puts its own blank line between two lists.
  return out;
}

// Relies on Check having required two arguments: the config name and at least one value. Each
// branch parses its values completely before calling the daemon, so a bad word is refused with no
// request sent.
Outcome RunSet(tvapi::Client& api, const cli::Args& args) {
  const std::string& config = args[0];
  tvapi::Void rep;
  base::MaybeError err;
  if (config == "schedule_mode") {
    // The parser gets the whole argument list, config name included, and not just the values.
    auto mode = cc::ParseScheduledMode(args);
    if (!mode.ok()) return tvoutput::SyntaxError("%s", mode.error->message());
    tvapi::CCSetScheduleModeRequest req;
    // The cast carries the number over unchanged, so the parser's mode values have to match the
    // protobuf enum. The same holds for the policy below.
    req.set_mode(static_cast<tvapi::CCScheduleMode>(mode.value.mode));
    req.set_base_epoch(mode.value.base_epoch);
    err = api.Call(&tvapi::Api::CCSetScheduleMode, req, &rep);
  } else if (config == "policy") {
    auto policy = cc::ParseSetPolicy(args);
    if (!policy.ok()) {
      return tvoutput::SyntaxError("%s", policy.error->message());
    }
    tvapi::CCSetPolicyRequest req;
    req.set_policy(static_cast<tvapi::CCPolicy>(policy.value));
    err = api.Call(&tvapi::Api::CCSetPolicy, req, &rep);
  } else if (config == "excluded_dgs") {
    // A request with no ids stands for an empty exclusion list, which is what "none" sends.
    tvapi::CCSetExcludedDGsRequest req;
    // "none" alone clears every exclusion.
    if (!(args.size() == 2 && args[1] == "none")) {
      // Skips the config name: `excluded_dgs 0 1` expands just "0" and "1". A "none" next to other
      // values also lands here and is treated as an id.
      auto ids = common::ExpandRangeIdListArgs(cli::Args(args.begin() + 1, args.end()), 0,
                                               tvapi::kLastDaemonDgId);
      // The range error is reported as it is: a plain error.
      if (!ids.ok()) return ids.error;
      for (uint32_t id : ids.value) req.add_dg_ids(id);
    }
    err = api.Call(&tvapi::Api::CCSetExcludedDGs, req, &rep);
  } else {
    return tvoutput::SyntaxError("Unknown consistency check config: %s", config);
  }
  return err;
}

cli::Completion CompleteArgs(tvapi::Client& api, const cli::Args& args, const std::string& word) {
  std::vector<std::string> candidates;
  // The empty case has to come first, since the later branches read args[0].
  if (args.empty()) {
    candidates = common::Words(kConfigs);
  } else if (args.size() == 1 && args[0] == "schedule_mode") {
    candidates = common::Words(cc::kScheduleModeWords);
  } else if (args.size() == 1 && args[0] == "policy") {
    candidates = common::Words(cc::kPolicyWords);
  } else if (args[0] == "excluded_dgs") {
    // Excluded groups can be listed one after another, so the daemon's existing ids are offered at
    // each position, less those already typed.
    candidates = tvapi::GetExistDGIDs(api);
    // "none" counts only when it is the sole value, so it is offered only for the first one.
    if (args.size() == 1) candidates.push_back("none");
    candidates = common::RemoveExistArgs(candidates, cli::Args(args.begin() + 1, args.end()));
  }
  return {common::GetAllMatchedPrefix(candidates, word), cli::kCompNoFileComp};
}

class SetConsistencyCheck : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "consistency_check <schedule_mode|policy|excluded_dgs>";
    cmd.aliases = {"cc"};
    cmd.short_help = "Set consistency check config value";
    cmd.long_help = "Set consistency check config value";
    cmd.example =
        "  # Set the schedule_mode of consistency check to daily starting from yyyy/mm/dd hh\n"
        "    tolvactl set consistency_check schedule_mode daily 2022/05/01 13\n"
        "\n"
        "  # Set the policy of consistency check to stop_on_error\n"
        "    tolvactl set consistency_check policy stop_on_error\n"
        "\n"
        "  # Excluded DG0, DG1 from consistency check\n"
        "    tolvactl set consistency_check excluded_dgs 0 1\n"
        "\n" +
        WordList("Schedule Modes", common::Words(cc::kScheduleModeWords)) + "\n\n" +
        WordList("Policies", common::Words(cc::kPolicyWords));
  }

  cli::Completion Complete(run::Context& ctx, const cli::Args& args,
                           const std::string& word) override {
    return CompleteArgs(ctx.api(), args, word);
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    if (auto msg = common::MinArgs(args, 2); !msg.empty()) return tvoutput::SyntaxError("%s", msg);
    // Run receives no arguments, so they are kept here for it.
    args_ = args;
    return std::nullopt;
  }

  // The setting's own words are checked as it is sent.
  Outcome Run(run::Context& ctx) override { return RunSet(ctx.api(), args_); }

 private:
  cli::Args args_;
};

}  // namespace

std::unique_ptr<run::Action> NewSetConsistencyCheck() {
  return std::make_unique<SetConsistencyCheck>();
}

}  // namespace subcmd
