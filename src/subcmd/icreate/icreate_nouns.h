// The nouns of the `icreate` verb, one constructor each: wizards that ask at the terminal.
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewICreatePhysicalDriveCmd();
std::unique_ptr<cli::Command> NewICreateDriveGroupCmd();
std::unique_ptr<cli::Command> NewICreateVirtualDriveCmd();

}  // namespace subcmd
