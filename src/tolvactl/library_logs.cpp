#include "tolvactl/library_logs.h"

#include <google/protobuf/stubs/logging.h>
#include <grpc/support/log.h>

#include <cstdlib>
#include <string>

#include "tvlog/tvlog.h"

namespace tolvactl {
namespace {

void ProtobufLog(google::protobuf::LogLevel level, const char*, int, const std::string& message) {
  tvlog::Level l = tvlog::Level::kInfo;
  if (level == google::protobuf::LOGLEVEL_WARNING) l = tvlog::Level::kWarn;
  if (level >= google::protobuf::LOGLEVEL_ERROR) l = tvlog::Level::kError;
  tvlog::FileLog(l, "protobuf: " + message);
}

void GrpcLog(gpr_log_func_args* args) {
  tvlog::Level l = tvlog::Level::kDebug;
  if (args->severity == GPR_LOG_SEVERITY_INFO) l = tvlog::Level::kInfo;
  if (args->severity == GPR_LOG_SEVERITY_ERROR) l = tvlog::Level::kError;
  tvlog::FileLog(l, std::string("grpc: ") + (args->message ? args->message : ""));
}

}  // namespace

void RouteLibraryLogs() {
  // gRPC's tracers write what crosses the wire (tcp, http, secure_endpoint, api, "all", ...) as
  // hex dumps through the log function, and requests may carry SED keys. gRPC reads GRPC_TRACE
  // when it starts, at the first dial, so without it no tracer is ever switched on.
  unsetenv("GRPC_TRACE");
  google::protobuf::SetLogHandler(ProtobufLog);
  gpr_set_log_function(GrpcLog);
}

}  // namespace tolvactl
