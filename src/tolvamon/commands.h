// tolvamon's commands, one constructor each.
#pragma once

#include <memory>

#include "cli/command.h"

namespace tolvamon {

std::unique_ptr<cli::Command> NewStatusCmd();
std::unique_ptr<cli::Command> NewWaitCmd();
std::unique_ptr<cli::Command> NewMetricsCmd();
std::unique_ptr<cli::Command> NewEventsCmd();

}  // namespace tolvamon
