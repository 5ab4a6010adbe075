// The root of the command line: global flags, hooks, the verb table, the first-argument screen
// and the mapping of a command's outcome to the process exit status.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "run/context.h"

namespace tolvactl {

// "release", or "debug" for a debug build.
extern const char* const BuildMode;

// Builds the root command with every verb, for the run `ctx`, whose settings the global flags set.
// `argv` is the whole argument vector, program path first; the root's pre-run hook logs it.
std::unique_ptr<cli::Command> NewRootCommand(run::Context& ctx,
                                             const std::vector<std::string>& argv);

// True when the command line may go to the command tree: nothing after the program name, or a
// verb name or alias first. Otherwise prints "Unknown command ..." on `out` and the root usage on
// `err`.
bool CheckFirstArg(cli::Command& root, const std::vector<std::string>& argv);

// Runs the command line and returns the exit status: 0, or the outcome's status code. A syntax
// error (code 3) also prints the failing command's usage.
int Execute(run::Context& ctx, cli::Command& root, const std::vector<std::string>& argv);

// Ends what was written to the run's standard output (help, a refused first argument, what the
// runner did not end). Returns 0, or 2 when it could not be written, after a status line of `cmd`
// saying so.
int FinishOutput(run::Context& ctx, cli::Command& cmd);

}  // namespace tolvactl
