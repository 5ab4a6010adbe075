// The nouns of the `delete` verb, one constructor each.
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewDeleteDriveGroupCmd();
std::unique_ptr<cli::Command> NewDeleteVirtualDriveCmd();
std::unique_ptr<cli::Command> NewDeletePhysicalDriveCmd();
std::unique_ptr<cli::Command> NewDeleteEventCmd();
std::unique_ptr<cli::Command> NewDeleteConfigCmd();

}  // namespace subcmd
