// The simulated management daemon's gRPC service.
#pragma once

#include "tolvaapi.grpc.pb.h"

namespace sim {

// Texts the daemon reports about itself.
inline constexpr const char* kProductLine = "Vantorix";
inline constexpr const char* kServerVersion = "2.4.1-sim";
inline constexpr const char* kKmodVersion = "2.4.1-sim";
// What `tolva_server.exe -v` prints.
inline constexpr const char* kVersionText =
    "tolva_server.exe Vantorix 2.4.1-sim (simulated daemon)\n";

class Service final : public tvapi::TolvaAPI::Service {
 public:
  grpc::Status Version(grpc::ServerContext* ctx, const tvapi::VersionRequest* req,
                       tvapi::VersionReply* rep) override;
  grpc::Status Ping(grpc::ServerContext* ctx, const tvapi::PingRequest* req,
                    tvapi::PingReply* rep) override;
};

}  // namespace sim
