// stop consistency_check current_task: stops the check in progress.
#include "common/args.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

base::MaybeError CheckArgs(const cli::Args& args) {
  std::string msg = common::ExactArgs(args, 1);
  if (msg.empty() && args[0] != "current_task") msg = "only current_task supported";
  if (msg.empty()) return std::nullopt;
  return tvoutput::SyntaxError("%s", msg);
}

Outcome RunStop() {
  tvapi::Void rep;
  return tvapi::Call(&tvapi::TolvaAPI::Stub::CCStopCurrentTask, tvapi::Void(), &rep);
}

class StopConsistencyCheck : public Noun {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "consistency_check current_task";
    cmd.aliases = {"cc"};
    cmd.short_help = "Stop current consistency check task";
    cmd.long_help = "Stop current consistency check task";
    cmd.example =
        "  # Stop current CC task\n"
        "     tolvactl stop consistency_check current_task";
    cmd.valid_args = {"current_task"};
  }

  base::MaybeError Check(RunContext&, const cli::Args& args) override { return CheckArgs(args); }

  Outcome Run(RunContext&) override { return RunStop(); }

 private:
};

}  // namespace

std::unique_ptr<Noun> NewStopConsistencyCheck() { return std::make_unique<StopConsistencyCheck>(); }

}  // namespace subcmd
