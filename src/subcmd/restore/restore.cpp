#include "subcmd/restore/restore.h"

#include "cli/examples.h"
#include "subcmd/restore/restore_nouns.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewRestoreCommand() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "restore";
  cmd->aliases = {"re"};
  cmd->short_help = "Restore a RAID component";
  cmd->long_help = "Restore a RAID component";
  cmd->example = cli::FormatExamples({
                     {"Scan all NVMe and SCSI drives and restore latest tolva config",
                      "tolvactl restore config"},
                 }) +
                 "\n";
  // No precondition check of its own: restoring needs the daemon stopped, which the noun checks.
  cmd->AddCommand(NewRestoreConfigCmd());
  return cmd;
}

}  // namespace subcmd
