#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

// The `replace` verb with its nouns.
std::unique_ptr<cli::Command> NewReplaceCommand();

}  // namespace subcmd
