// Running an external program and capturing what it writes.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace os {

struct ProgramOutput {
  std::string out;  // standard output, or both streams together when they were combined
  std::string err;  // standard error when kept apart
  int exit_status = 0;
};

// Runs `argv` (argv[0] a path, or a name looked up in PATH) without a shell, waits for it and
// captures its output. With `combine`, standard error goes into `out` as it is written. The error
// says why the program could not start ("fork/exec <path>: <reason>") or that it ended with a
// non-zero status ("exit status N"); the captured output is kept in both cases.
base::MaybeError RunProgram(const std::vector<std::string>& argv, bool combine,
                            ProgramOutput* output);

}  // namespace os
