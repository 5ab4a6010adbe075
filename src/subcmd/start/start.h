#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

// The `start` verb with its nouns.
std::unique_ptr<cli::Command> NewStartCommand();

}  // namespace subcmd
