#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

// The `icreate` verb with its nouns.
std::unique_ptr<cli::Command> NewICreateCommand();

}  // namespace subcmd
