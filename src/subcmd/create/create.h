#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

// The `create` verb with its nouns.
std::unique_ptr<cli::Command> NewCreateCommand();

}  // namespace subcmd
