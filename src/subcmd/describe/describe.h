#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

// The `describe` verb with its nouns.
std::unique_ptr<cli::Command> NewDescribeCommand();

}  // namespace subcmd
