// Process entry of tolvactl.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/std_streams.h"
#include "run/context.h"
#include "tolvactl/library_logs.h"
#include "tolvactl/root.h"
#include "tvlog/tvlog.h"

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard stream must not lend its number to a file.
  os::EnsureStandardStreams();
  // A write past the file-size limit (RLIMIT_FSIZE) then fails with EFBIG and is reported like any
  // other failed write, instead of killing the process half-way through a file.
  std::signal(SIGXFSZ, SIG_IGN);
  tvlog::New();
  tolvactl::RouteLibraryLogs();
  std::vector<std::string> args(argv, argv + argc);
  run::Context ctx;
  auto root = tolvactl::NewRootCommand(ctx, args);
  if (tolvactl::CheckFirstArg(*root, args)) std::exit(tolvactl::Execute(ctx, *root, args));
  tvlog::Free();
  return tolvactl::FinishOutput(ctx, *root);
}
