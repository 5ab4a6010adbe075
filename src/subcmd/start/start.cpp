#include "subcmd/start/start.h"

#include "cli/examples.h"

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
  return cmd;
}

}  // namespace subcmd
