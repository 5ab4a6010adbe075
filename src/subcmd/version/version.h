#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd {

// The `version` verb: versions of the client, the daemon and the kernel driver.
std::unique_ptr<cli::Command> NewVersionCommand();

}  // namespace subcmd
