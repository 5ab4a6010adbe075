// The nouns of the `list` verb, one constructor each.
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewListNVMeDriveCmd();
std::unique_ptr<cli::Command> NewListDriveGroupCmd();
std::unique_ptr<cli::Command> NewListVirtualDriveCmd();
std::unique_ptr<cli::Command> NewListPhysicalDriveCmd();
std::unique_ptr<cli::Command> NewListEventCmd();

}  // namespace subcmd
