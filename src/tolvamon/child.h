// Running a site's program (an event hook, sendmail) on tolvamon's behalf: without a shell, in its
// own process group, with a deadline after which the whole group is killed. Its standard output
// goes where tolvamon's standard error goes, so that nothing it prints mixes with the event
// stream. Nothing it starts outlives it: when it ends, what is left of its process group and every
// process it started that left the group are killed (tolvamon is a subreaper meanwhile, so such
// processes come to it when their parent ends); and it dies with tolvamon.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tolvamon {

struct ChildOutcome {
  bool ok = false;     // started and exited with status 0
  std::string reason;  // otherwise: "exit status 3", "killed by signal 6", "killed after 10s",
                       // "ended as tolvamon stops", "cannot run: <why>"
};

struct ChildJob {
  std::vector<std::string> argv;  // argv[0] the program's path, unless `program` is given
  // Added to tolvamon's environment ("NAME=value"; a name given here replaces the inherited one).
  std::vector<std::string> env;
  std::optional<std::string> input;  // its standard input, else /dev/null
  std::chrono::milliseconds deadline{30000};
  // A descriptor of the program to run (a script too), in place of argv[0]'s path.
  int program = -1;
  // When it turns non-zero, nothing starts, and a running child's group gets SIGTERM and after
  // `stop_grace` SIGKILL.
  const std::atomic<int>* stop = nullptr;
  std::chrono::milliseconds stop_grace{2000};
};

// Runs the child of `job` and waits for it to end. Meant for one child at a time: when it ends,
// every child of this process that came since it started is killed and reaped too.
ChildOutcome RunChild(const ChildJob& job);

}  // namespace tolvamon
