#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

// The `stop` verb with its nouns.
std::unique_ptr<cli::Command> NewStopCommand();

}  // namespace subcmd
