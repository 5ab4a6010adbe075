// stop consistency_check current_task: stops the check in progress.
#include "common/args.h"
#include "subcmd/stop/stop_nouns.h"
#include "tvapi/client.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

cli::MaybeError CheckArgs(cli::Command& cmd, const cli::Args& args) {
  std::string msg = common::ExactArgs(args, 1);
  if (msg.empty() && args[0] != "current_task") msg = "only current_task supported";
  if (msg.empty()) return std::nullopt;
  return tvoutput::OutputCommandResult(cmd, tvoutput::SyntaxError("%s", msg));
}

cli::MaybeError RunStop(cli::Command& cmd) {
  tvapi::Void rep;
  return tvoutput::OutputCommandResult(
      cmd, tvapi::Call(&tvapi::TolvaAPI::Stub::CCStopCurrentTask, tvapi::Void(), &rep));
}

}  // namespace

std::unique_ptr<cli::Command> NewStopConsistencyCheckCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "consistency_check current_task";
  cmd->aliases = {"cc"};
  cmd->short_help = "Stop current consistency check task";
  cmd->long_help = "Stop current consistency check task";
  cmd->example =
      "  # Stop current CC task\n"
      "     tolvactl stop consistency_check current_task";
  cmd->valid_args = {"current_task"};
  cmd->pre_run = [](cli::Command& self, const cli::Args& args) { return CheckArgs(self, args); };
  cmd->run = [](cli::Command& self, const cli::Args&) { return RunStop(self); };
  return cmd;
}

}  // namespace subcmd
