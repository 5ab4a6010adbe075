// Running a site's program (an event hook, sendmail) on tolvamon's behalf: without a shell, in its
// own process group, with a deadline after which the whole group is killed. Its standard output
// goes where tolvamon's standard error goes, so that nothing it prints mixes with the event
// stream.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tolvamon {

struct ChildOutcome {
  bool ok = false;     // started and exited with status 0
  std::string reason;  // otherwise: "exit status 3", "killed by signal 6", "killed after 10s",
                       // "cannot run: <why>"
};

// Runs `argv` (argv[0] a path) with tolvamon's environment plus `env` ("NAME=value"; a name given
// here replaces the inherited one), `input` on its standard input (or /dev/null), and waits at
// most `deadline`.
ChildOutcome RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::optional<std::string>& input, std::chrono::milliseconds deadline);

}  // namespace tolvamon
