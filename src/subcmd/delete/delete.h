#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

// The `delete` verb with its nouns.
std::unique_ptr<cli::Command> NewDeleteCommand();

}  // namespace subcmd
