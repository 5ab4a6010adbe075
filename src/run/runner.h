// The runner: runs one action of the command line, its precondition, its check and its work, and
// hands what it came to, once, to the program's report.
#pragma once

#include <memory>

#include "base/error.h"
#include "cli/command.h"
#include "run/action.h"
#include "run/context.h"
#include "tvoutput/outcome.h"

namespace run {

// How a program runs its actions: what must hold before an action's own check, and how an
// outcome is reported.
struct Policy {
  // Checked before the action's check (tolvactl: the daemon's ping and the output format); none
  // when null. Its error is the outcome.
  base::MaybeError (*precondition)(Context& ctx) = nullptr;
  // Reports `o` for ctx.cmd() and returns the command's error, which gives the exit status.
  base::MaybeError (*report)(Context& ctx, const Outcome& o) = nullptr;
};

// The command of `action`: the action defines it, and running it runs, in order, the policy's
// precondition, the action's check, its work, and the policy's report. An action that completes
// its arguments from the daemon does so through `ctx`.
std::unique_ptr<cli::Command> ActionCommand(std::unique_ptr<Action> action, Policy policy,
                                            Context& ctx);

}  // namespace run
