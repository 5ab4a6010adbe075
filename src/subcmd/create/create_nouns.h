// The nouns of the `create` verb, one constructor each.
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewCreatePhysicalDriveCmd();
std::unique_ptr<cli::Command> NewCreateDriveGroupCmd();
std::unique_ptr<cli::Command> NewCreateVirtualDriveCmd();

}  // namespace subcmd
