// The nouns of the `describe` verb, one constructor each.
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewDescribeDriveGroupCmd();
std::unique_ptr<cli::Command> NewDescribeVirtualDriveCmd();
std::unique_ptr<cli::Command> NewDescribePhysicalDriveCmd();
std::unique_ptr<cli::Command> NewDescribeCCCmd();
std::unique_ptr<cli::Command> NewDescribeConfigCmd();

}  // namespace subcmd
