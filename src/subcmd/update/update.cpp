#include "subcmd/update/update.h"

#include "cli/examples.h"
#include "subcmd/update/update_nouns.h"
#include "tvutils/check.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewUpdateCommand() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "update";
  cmd->aliases = {"u", "up"};
  cmd->short_help = "Update system config";
  cmd->long_help = "Update system config";
  cmd->example = cli::FormatExamples({
                     {"Update systemd mount point dependency", "tolvactl update mount_dependency"},
                 }) +
                 "\n";
  // Every noun under this verb needs a live daemon and a supported output format.
  cmd->persistent_pre_run = tvutils::CommonCheck;
  cmd->AddCommand(NewUpdateMountDependencyCmd());
  return cmd;
}

}  // namespace subcmd
