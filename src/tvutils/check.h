// The liveness check of the daemon and the precondition check of every daemon-backed command.
#pragma once

#include "cli/command.h"

namespace tvutils {

// True when the daemon answers a ping with the request's seed combined with the shared mask.
bool CheckTolvaServer();

// Runs the root's pre-run hook, then checks that the daemon is alive and that the output format
// is supported. A failure is reported through the command's output before it is returned.
cli::MaybeError CommonCheck(cli::Command& cmd, const cli::Args& args);

}  // namespace tvutils
