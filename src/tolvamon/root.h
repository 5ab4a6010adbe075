// The root of tolvamon's command line: global flags, the commands, and the exit status.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"

namespace tolvamon {

// Builds the root command with every command under it.
std::unique_ptr<cli::Command> NewRootCommand();

// Runs the command line (program name first) and returns the exit status. A command's outcome
// carries its exit code; usage errors print the message and the usage and give 3.
int Execute(cli::Command& root, const std::vector<std::string>& argv);

}  // namespace tolvamon
