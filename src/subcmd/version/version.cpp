#include "subcmd/version/version.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewVersionCommand() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "version";
  cmd->short_help = "Print the client version information";
  cmd->long_help = "Print the client version information for the current context.";
  return cmd;
}

}  // namespace subcmd
