// start consistency_check manual_task: a manual check of the chosen drive groups.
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

struct StartCCState {
  // Written by flag parsing through the pointer given in Define, so it is already filled when
  // CheckArgs reads it; it stays empty when the flag is not given.
  std::string policy_word;
  // Filled by the check step.
  std::vector<uint32_t> dg_ids;
  int32_t policy = 0;
};

// Turns the words into the numbers RunStart sends. For `manual_task -p auto_fix 2 3` the flag has
// put "auto_fix" in policy_word, and the arguments left are "manual_task", "2" and "3", so dg_ids
// becomes 2, 3.
base::MaybeError CheckArgs(const cli::Args& args, StartCCState* st) {
  auto refuse = [&](const std::string& msg) { return tvoutput::SyntaxError("%s", msg); };
  if (auto msg = common::MinArgs(args, 1); !msg.empty()) return refuse(msg);
  // Reading args[0], and begin() + 1 below, relies on the minimum count checked just before.
  if (args[0] != "manual_task") return refuse("only manual_task supported");
  auto ids = common::ExpandRangeIdListArgs(cli::Args(args.begin() + 1, args.end()), 0,
                                           tvapi::kLastDaemonDgId);
  // Unlike `set consistency_check excluded_dgs`, a bad id is reported here as a syntax error with
  // a prefix.
  if (!ids.ok()) return refuse("Invalid DG IDs: " + ids.error->message());
  st->dg_ids = std::move(ids.value);
  auto policy = cc::ParseStartPolicy(st->policy_word);
  if (!policy.ok()) return refuse(policy.error->message());
  st->policy = policy.value;
  return std::nullopt;
}

Outcome RunStart(tvapi::Client& api, const StartCCState& st) {
  tvapi::CCStartManualTaskRequest req;
  for (uint32_t id : st.dg_ids) req.add_dg_ids(id);
  // The number is cast unchanged, so the values from cc::ParseStartPolicy have to match the
  // protobuf enum.
  req.set_policy(static_cast<tvapi::CCPolicy>(st.policy));
  tvapi::Void rep;
  return api.Call(&tvapi::Api::CCStartManualTask, req, &rep);
}

cli::Completion CompleteArgs(tvapi::Client& api, const cli::Args& args, const std::string& word) {
  std::vector<std::string> candidates;
  if (args.empty()) {
    candidates = {"manual_task"};
  } else if (args[0] == "manual_task") {
    // Ids already on the line are left out, so each group is offered once. A first word other than
    // manual_task gets no candidates.
    candidates =
        common::RemoveExistArgs(tvapi::GetExistDGIDs(api), cli::Args(args.begin() + 1, args.end()));
  }
  return {common::GetAllMatchedPrefix(candidates, word), cli::kCompNoFileComp};
}

class StartConsistencyCheck : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "consistency_check manual_task";
    cmd.aliases = {"cc"};
    cmd.short_help = "Start consistency check manually";
    cmd.long_help = "Start consistency check manually";
    std::string policies = "  Policies:";
    for (std::string_view w : cc::kPolicyWords) policies += "\n\t- " + std::string(w);
    cmd.example =
        "  # Start CC on DGs 2,3 with policy auto_fix\n"
        "    tolvactl start consistency_check manual_task -p auto_fix 2 3\n"
        "\n" +
        policies;
    // The flag keeps a pointer into st_, so this object must stay alive and in place until the
    // command line has been parsed.
    cli::Flag& policy =
        cmd.Flags().String("policy", 'p', "", "Specify CC policy", &st_.policy_word);
    // The policy words are compiled in, so completing this flag asks nothing of the daemon.
    policy.completion = [](cli::Command&, const cli::Args&, const std::string& word) {
      return cli::Completion{common::GetAllMatchedPrefix(common::Words(cc::kPolicyWords), word),
                             cli::kCompNoFileComp};
    };
  }

  cli::Completion Complete(run::Context& ctx, const cli::Args& args,
                           const std::string& word) override {
    return CompleteArgs(ctx.api(), args, word);
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    return CheckArgs(args, &st_);
  }

  Outcome Run(run::Context& ctx) override { return RunStart(ctx.api(), st_); }

 private:
  StartCCState st_;
};

}  // namespace

std::unique_ptr<run::Action> NewStartConsistencyCheck() {
  return std::make_unique<StartConsistencyCheck>();
}

}  // namespace subcmd
