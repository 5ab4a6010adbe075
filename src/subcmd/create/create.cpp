/*
 * Builds the command node for the create verb: names, help text, examples, one pre-run hook shared
 * by the nouns, and the three noun commands as children. Building only fills in and links command
 * objects, and each noun does its own work later, when it is run. The caller owns the returned
 * tree.
 */
#include "subcmd/create/create.h"

#include "cli/examples.h"
#include "subcmd/create/create_nouns.h"
#include "tvutils/check.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewCreateCommand() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "create";
  cmd->aliases = {"c", "cre", "crt"};
  cmd->short_help = "Create a RAID component";
  cmd->long_help = "Create a RAID component.";
  cmd->example = cli::FormatExamples({
      {"Create a physical drive from "
       "nqn.2022-06.com.vantorix.example:nvm-subsys-sn-0001"
       ".",
       "tolvactl create physical_drive nqn.2022-06.com.vantorix.example:nvm-subsys-sn-0001"},
      {"Create a RAID0 drive group of PD0 and PD1.", "tolvactl create drive_group RAID0 0 1"},
      {"Create a 10GB virtual drive from DG0.", "tolvactl create virtual_drive 0 10G"},
  });
  // Every noun under this verb needs a live daemon and a supported output format.
  cmd->persistent_pre_run = tvutils::CommonCheck;
  cmd->AddCommand(NewCreatePhysicalDriveCmd());
  cmd->AddCommand(NewCreateDriveGroupCmd());
  cmd->AddCommand(NewCreateVirtualDriveCmd());
  return cmd;
}

}  // namespace subcmd
