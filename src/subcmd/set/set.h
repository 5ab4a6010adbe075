#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

// The `set` verb with its nouns.
std::unique_ptr<cli::Command> NewSetCommand();

}  // namespace subcmd
