#include "subcmd/stop/stop.h"

#include "cli/examples.h"
#include "subcmd/stop/stop_nouns.h"
#include "tvutils/check.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewStopCommand() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "stop";
  cmd->short_help = "Stop the current task of a component";
  cmd->long_help = "Stop the current task of a component.";
  cmd->example = "\n" + cli::FormatExamples({
                            {"Stop the current consistency check task",
                             "tolvactl stop consistency_check current_task"},
                        });
  // Every noun under this verb needs a live daemon and a supported output format.
  cmd->persistent_pre_run = tvutils::CommonCheck;
  cmd->AddCommand(NewStopConsistencyCheckCmd());
  return cmd;
}

}  // namespace subcmd
