// Process entry of tolvamon.
#include <google/protobuf/stubs/logging.h>
#include <grpc/support/log.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os/std_streams.h"
#include "run/context.h"
#include "tolvamon/root.h"

namespace {

// The RPC and encoding libraries' own messages would mix with the report on the standard streams,
// and tolvamon keeps no log file (tolvactl's log records the operator's commands, not a monitor's
// polls): they are dropped.
void Drop(gpr_log_func_args*) {}
void DropProtobuf(google::protobuf::LogLevel, const char*, int, const std::string&) {}

}  // namespace

int main(int argc, char** argv) {
  os::EnsureStandardStreams();
  gpr_set_log_function(Drop);
  google::protobuf::SetLogHandler(DropProtobuf);
  std::vector<std::string> args(argv, argv + argc);
  run::Context ctx;
  auto root = tolvamon::NewRootCommand(ctx);
  std::exit(tolvamon::Execute(ctx, *root, args));
}
