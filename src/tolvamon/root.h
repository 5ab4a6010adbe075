// The root of tolvamon's command line: global flags, the commands, and the exit status.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "run/context.h"

namespace tolvamon {

// Builds the root command with every command under it, for the run `ctx`, whose settings the
// global flags set.
std::unique_ptr<cli::Command> NewRootCommand(run::Context& ctx);

// Runs the command line (program name first) and returns the exit status. A command's outcome
// carries its exit code; usage errors print the message and the usage and give 3.
int Execute(run::Context& ctx, cli::Command& root, const std::vector<std::string>& argv);

}  // namespace tolvamon
