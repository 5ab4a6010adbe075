/*
 * Builds the `icreate` verb, the interactive way to create physical drives, drive groups and
 * virtual drives. It sets the names and help text, installs one check for the nouns and attaches
 * them; the questions are asked by the nouns' own actions.
 */
#include "subcmd/icreate/icreate.h"

#include "cli/examples.h"
#include "subcmd/icreate/icreate_nouns.h"
#include "tvutils/check.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewICreateCommand() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "icreate";
  cmd->aliases = {"ic", "icre", "icrt"};
  cmd->short_help = "Create a RAID component in interactive mode";
  cmd->long_help = "Create a RAID component in interactive mode.";
  cmd->example = cli::FormatExamples({
      {"Create physical drive", "tolvactl icreate physical_drive"},
      {"Create a drive group.", "tolvactl icreate drive_group"},
      {"Create a virtual drive.", "tolvactl icreate virtual_drive"},
  });
  // Every noun under this verb needs a live daemon and a supported output format.
  cmd->persistent_pre_run = tvutils::CommonCheck;
  // The examples above name these same three nouns, so a noun added here needs an example there
  // too.
  cmd->AddCommand(NewICreatePhysicalDriveCmd());
  cmd->AddCommand(NewICreateDriveGroupCmd());
  cmd->AddCommand(NewICreateVirtualDriveCmd());
  return cmd;
}

}  // namespace subcmd
