// The nouns of the `start` verb, one constructor each.
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewStartConsistencyCheckCmd();

}  // namespace subcmd
