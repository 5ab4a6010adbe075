#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

// The `list` verb with its nouns.
std::unique_ptr<cli::Command> NewListCommand();

}  // namespace subcmd
