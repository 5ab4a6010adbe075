// The nouns of the `restore` verb, one constructor each.
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewRestoreConfigCmd();

}  // namespace subcmd
