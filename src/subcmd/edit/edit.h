#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

// The `edit` verb with its nouns.
std::unique_ptr<cli::Command> NewEditCommand();

}  // namespace subcmd
