#include "service.h"

#include "tvapi/ping_mask.h"

namespace sim {

grpc::Status Service::Version(grpc::ServerContext*, const tvapi::VersionRequest*,
                              tvapi::VersionReply* rep) {
  rep->set_product_line(kProductLine);
  rep->set_server_version(kServerVersion);
  rep->set_kmod_version(kKmodVersion);
  return grpc::Status::OK;
}

grpc::Status Service::Ping(grpc::ServerContext*, const tvapi::PingRequest* req,
                           tvapi::PingReply* rep) {
  rep->set_seed(req->seed() ^ tvapi::kPingMask);
  return grpc::Status::OK;
}

}  // namespace sim
