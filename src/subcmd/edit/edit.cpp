/*
 * Builds the `edit` verb: its name, alias and help text, one check shared by the nouns, and the
 * nouns themselves for physical drives, drive groups and configs. No editing happens here; each
 * noun's command does its own work.
 */
#include "subcmd/edit/edit.h"

#include "cli/examples.h"
#include "subcmd/edit/edit_nouns.h"
#include "tvutils/check.h"

namespace subcmd {

// The caller owns the returned command; each noun is handed over to it as a temporary unique_ptr,
// so nothing here keeps a pointer to one.
std::unique_ptr<cli::Command> NewEditCommand() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "edit";
  cmd->aliases = {"e"};
  cmd->short_help = "Edit a TOLVA component settings";
  cmd->long_help = "Edit a TOLVA component setting.";
  cmd->example = cli::FormatExamples({
      {"Adjust DG0 rebuild speed to high (value options: [low|normal|high])",
       "tolvactl edit dg 0 rebuild_speed high"},
      {"Manually mark PD0 state to offline", "tolvactl edit pd 0 marker offline"},
      {"Manually mark PD0 a bad drive", "tolvactl edit pd 0 marker bad"},
      {"Set PD0 as a global hostspare", "tolvactl edit pd 0 hotspare global"},
      {"Set PD0 as the hotspare for DG0 and DG1", "tolvactl edit pd 0 hotspare 0,1"},
      {"Import LED config", "tolvactl edit config led led.yaml"},
  });
  // Every noun under this verb needs a live daemon and a supported output format.
  cmd->persistent_pre_run = tvutils::CommonCheck;
  cmd->AddCommand(NewEditPhysicalDriveCmd());
  cmd->AddCommand(NewEditDriveGroupCmd());
  cmd->AddCommand(NewEditConfigCmd());
  return cmd;
}

}  // namespace subcmd
