// stop consistency_check current_task: stops the check in progress.
#include "common/args.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

// An empty message means no fault so far. The word is compared only once ExactArgs has passed,
// which is what makes reading args[0] valid for an empty command line.
base::MaybeError CheckArgs(const cli::Args& args) {
  std::string msg = common::ExactArgs(args, 1);
  if (msg.empty() && args[0] != "current_task") msg = "only current_task supported";
  if (msg.empty()) return std::nullopt;
  return tvoutput::SyntaxError("%s", msg);
}

// Request and reply are both empty messages, so the call's error is the whole outcome.
Outcome RunStop(tvapi::Client& api) {
  tvapi::Void rep;
  return api.Call(&tvapi::Api::CCStopCurrentTask, tvapi::Void(), &rep);
}

class StopConsistencyCheck : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "consistency_check current_task";
    cmd.aliases = {"cc"};
    cmd.short_help = "Stop current consistency check task";
    cmd.long_help = "Stop current consistency check task";
    cmd.example =
        "  # Stop current CC task\n"
        "     tolvactl stop consistency_check current_task";
    // The single word is fixed, so it is given as a static list and this action needs no Complete
    // of its own.
    cmd.valid_args = {"current_task"};
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override { return CheckArgs(args); }

  Outcome Run(run::Context& ctx) override { return RunStop(ctx.api()); }

 private:
};

}  // namespace

std::unique_ptr<run::Action> NewStopConsistencyCheck() {
  return std::make_unique<StopConsistencyCheck>();
}

}  // namespace subcmd
