// The nouns of the `replace` verb, one constructor each.
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewReplacePhysicalDriveCmd();

}  // namespace subcmd
