#include "subcmd/replace/replace.h"

#include "cli/examples.h"
#include "subcmd/replace/replace_nouns.h"
#include "tvutils/check.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewReplaceCommand() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "replace";
  cmd->aliases = {"rep"};
  cmd->short_help = "Replace a RAID component";
  cmd->long_help = "Replace RAID component.";
  cmd->example = cli::FormatExamples({
                     {"Replace a physical drive.",
                      "tolvactl replace physical_drive <OLD_PD_ID> "
                      "<NEW_DEV_[NQN|WWID|PATH]>"},
                 }) +
                 "\n";
  // Every noun under this verb needs a live daemon and a supported output format.
  cmd->persistent_pre_run = tvutils::CommonCheck;
  cmd->AddCommand(NewReplacePhysicalDriveCmd());
  return cmd;
}

}  // namespace subcmd
