// The nouns of the `update` verb, one constructor each.
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewUpdateMountDependencyCmd();

}  // namespace subcmd
