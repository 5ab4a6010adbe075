#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

// The `update` verb with its nouns.
std::unique_ptr<cli::Command> NewUpdateCommand();

}  // namespace subcmd
