// The nouns of the `edit` verb, one constructor each.
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewEditPhysicalDriveCmd();
std::unique_ptr<cli::Command> NewEditDriveGroupCmd();
std::unique_ptr<cli::Command> NewEditConfigCmd();

}  // namespace subcmd
