#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

// The `restore` verb with its nouns.
std::unique_ptr<cli::Command> NewRestoreCommand();

}  // namespace subcmd
