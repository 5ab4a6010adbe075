/*
 * Builds the describe verb as one command: it sets the names, help and examples, installs a shared
 * check that runs ahead of the nouns, attaches five nouns as subcommands and hands the finished
 * tree to the caller, who owns it.
 */
#include "subcmd/describe/describe.h"

#include "cli/examples.h"
#include "subcmd/describe/describe_nouns.h"
#include "tvutils/check.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewDescribeCommand() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "describe";
  cmd->aliases = {"desc"};
  cmd->short_help = "Show details of a RAID component";
  cmd->long_help = "Show details of a RAID component";
  cmd->example = cli::FormatExamples({
      {"Show details of DG0 information", "tolvactl describe drive_group 0"},
      {"Show details of PD0 information.", "tolvactl describe physical_drive 0"},
      {"Show details LED config information.", "tolvactl describe config led"},
      {"Show detail information of VD1 from DG0", "tolvactl describe virtual_drive 0 1"},
      {"Show CC configs and status", "tolvactl describe consistency_check"},
  });
  // Every noun under this verb needs a live daemon and a supported output format.
  cmd->persistent_pre_run = tvutils::CommonCheck;
  // Each noun arrives as a temporary unique_ptr, so ownership passes to the verb and no handle
  // stays here.
  cmd->AddCommand(NewDescribeDriveGroupCmd());
  cmd->AddCommand(NewDescribeVirtualDriveCmd());
  cmd->AddCommand(NewDescribePhysicalDriveCmd());
  cmd->AddCommand(NewDescribeCCCmd());
  cmd->AddCommand(NewDescribeConfigCmd());
  return cmd;
}

}  // namespace subcmd
