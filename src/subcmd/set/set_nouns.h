// The nouns of the `set` verb, one constructor each.
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewSetConsistencyCheckCmd();

}  // namespace subcmd
