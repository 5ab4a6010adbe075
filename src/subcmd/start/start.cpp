#include "subcmd/start/start.h"

#include "cli/examples.h"
#include "subcmd/start/start_nouns.h"
#include "tvutils/check.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewStartCommand() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "start";
  cmd->short_help = "Start a task of a component";
  cmd->long_help = "Start a task of a component.";
  cmd->example =
      "\n" +
      cli::FormatExamples({
          {"Start a manual consistency check", "tolvactl start consistency_check manual_task"},
      });
  // Every noun under this verb needs a live daemon and a supported output format.
  cmd->persistent_pre_run = tvutils::CommonCheck;
  cmd->AddCommand(NewStartConsistencyCheckCmd());
  return cmd;
}

}  // namespace subcmd
