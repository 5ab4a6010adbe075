/*
 * Builds the command node for the delete verb and attaches its five nouns: drive groups, virtual
 * drives, physical drives, events and configs. A single pre-run hook is set on the verb for all of
 * them, and the deleting itself is left to each noun. Ownership of the finished tree passes to the
 * caller.
 */
#include "subcmd/delete/delete.h"

#include "cli/examples.h"
#include "subcmd/delete/delete_nouns.h"
#include "tvutils/check.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewDeleteCommand() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "delete";
  cmd->aliases = {"d", "del"};
  cmd->short_help = "Delete TOLVA component";
  cmd->long_help = "Delete RAID component.";
  cmd->example = cli::FormatExamples({
      {"Delete a physical drive.", "tolvactl delete physical_drive <PD_ID>"},
      {"Delete a drive group.", "tolvactl delete drive_group <DG_ID>"},
      {"Delete a virtual drive.", "tolvactl delete virtual_drive <DG_ID> <VD_ID>..."},
      {"Delete LED config", "tolvactl delete config led"},
      {"Delete Event", "tolvactl delete event [flags]"},
  });
  // Every noun under this verb needs a live daemon and a supported output format.
  cmd->persistent_pre_run = tvutils::CommonCheck;
  cmd->AddCommand(NewDeleteDriveGroupCmd());
  cmd->AddCommand(NewDeleteVirtualDriveCmd());
  cmd->AddCommand(NewDeletePhysicalDriveCmd());
  cmd->AddCommand(NewDeleteEventCmd());
  cmd->AddCommand(NewDeleteConfigCmd());
  return cmd;
}

}  // namespace subcmd
