#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

// The `completion` verb: shell completion scripts for the whole command tree.
std::unique_ptr<cli::Command> NewCompletionCommand();

}  // namespace subcmd
