#include "subcmd/set/set.h"

#include "cli/examples.h"
#include "subcmd/set/set_nouns.h"
#include "tvutils/check.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewSetCommand() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "set";
  cmd->short_help = "Set the config value of a component";
  cmd->long_help = "Set the config value of a component.";
  cmd->example = "\n" + cli::FormatExamples({
                            {"Set the schedule_mode of consistency check to daily starting from "
                             "2022/05/05 12:00",
                             "tolvactl set consistency_check schedule_mode daily 2022/05/05 12"},
                        });
  // Every noun under this verb needs a live daemon and a supported output format.
  cmd->persistent_pre_run = tvutils::CommonCheck;
  cmd->AddCommand(NewSetConsistencyCheckCmd());
  return cmd;
}

}  // namespace subcmd
