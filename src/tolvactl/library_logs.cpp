#include "tolvactl/library_logs.h"

#include <google/protobuf/stubs/logging.h>
#include <grpc/support/log.h>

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
  google::protobuf::SetLogHandler(ProtobufLog);
  gpr_set_log_function(GrpcLog);
}

}  // namespace tolvactl
