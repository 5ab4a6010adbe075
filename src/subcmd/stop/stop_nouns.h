// The nouns of the `stop` verb, one constructor each.
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewStopConsistencyCheckCmd();

}  // namespace subcmd
