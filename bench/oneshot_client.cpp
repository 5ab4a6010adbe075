// The least a client can do for one request: dial, ping, make one call, print a line. The
// benchmark compares tolvactl with it to see what the tool's own work costs.
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "tolvaapi.grpc.pb.h"

namespace {

template <class Req, class Rep>
bool Call(tvapi::TolvaAPI::Stub& stub,
          grpc::Status (tvapi::TolvaAPI::Stub::*method)(grpc::ClientContext*, const Req&, Rep*),
          const Req& req, Rep* rep) {
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  grpc::Status st = (stub.*method)(&ctx, req, rep);
  if (!st.ok()) std::fprintf(stderr, "call failed: %s\n", st.error_message().c_str());
  return st.ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT version|nvme_drive\n", argv[0]);
    return 2;
  }
  auto channel =
      grpc::CreateChannel(std::string("localhost:") + argv[1], grpc::InsecureChannelCredentials());
  if (!channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(3))) {
    std::fprintf(stderr, "dial failed\n");
    return 1;
  }
  auto stub = tvapi::TolvaAPI::NewStub(channel);
  tvapi::PingRequest ping;
  ping.set_seed(42);
  tvapi::PingReply pong;
  if (!Call(*stub, &tvapi::TolvaAPI::Stub::Ping, ping, &pong)) return 1;
  if (std::strcmp(argv[2], "version") == 0) {
    tvapi::VersionReply rep;
    if (!Call(*stub, &tvapi::TolvaAPI::Stub::Version, tvapi::VersionRequest(), &rep)) return 1;
    std::printf("%s %s\n", rep.product_line().c_str(), rep.server_version().c_str());
  } else {
    tvapi::NVMeDriveListReply rep;
    if (!Call(*stub, &tvapi::TolvaAPI::Stub::NVMeDriveList, tvapi::NVMeDriveListRequest(), &rep)) {
      return 1;
    }
    std::printf("%d drives\n", rep.nvme_drives_size());
  }
  return 0;
}
