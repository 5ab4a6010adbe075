/*
 * Builds the `list` verb: a command with its help texts and examples, one check shared by its
 * nouns, and a child command for each noun, handed to the caller as the owner.
 */
#include "subcmd/list/list.h"

#include "cli/examples.h"
#include "subcmd/list/list_nouns.h"
#include "tvutils/check.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewListCommand() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "list";
  cmd->aliases = {"l", "ls"};
  cmd->short_help = "List RAID component";
  cmd->long_help = "List RAID components.";
  // Each pair is a sentence and the command line that does it. The lines spell the nouns out, so a
  // renamed noun must be changed here too.
  cmd->example = cli::FormatExamples({
      {"List all NVMe drives that can be created as PD.", "tolvactl list nvme_drive"},
      {"List all physical drives.", "tolvactl list physical_drive"},
      {"List all drive groups.", "tolvactl list drive_group"},
      {"List all virtual drives.", "tolvactl list virtual_drive"},
      {"List all event.", "tolvactl list event"},
  });
  // Every noun under this verb needs a live daemon and a supported output format.
  cmd->persistent_pre_run = tvutils::CommonCheck;
  cmd->AddCommand(NewListNVMeDriveCmd());
  cmd->AddCommand(NewListDriveGroupCmd());
  cmd->AddCommand(NewListVirtualDriveCmd());
  cmd->AddCommand(NewListPhysicalDriveCmd());
  cmd->AddCommand(NewListEventCmd());
  return cmd;
}

}  // namespace subcmd
