// The least a client can do for one request: dial, ping, make one call, print a line (or one line
// per event of an event list). The benchmarks compare tolvactl with it to see what the tool's own
// work costs.
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tolvaapi.grpc.pb.h"

namespace {

// Req and Rep are deduced from the stub method's pointer, so one helper serves every request here.
// On failure it prints the status text and returns false; callers then exit with 1 and leave rep
// unread.
template <class Req, class Rep>
bool Call(tvapi::TolvaAPI::Stub& stub,
          grpc::Status (tvapi::TolvaAPI::Stub::*method)(grpc::ClientContext*, const Req&, Rep*),
          const Req& req, Rep* rep) {
  // gRPC allows a ClientContext only one call, so each call makes its own, and its ten seconds
  // start afresh instead of being shared with the ping.
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  grpc::Status st = (stub.*method)(&ctx, req, rep);
  if (!st.ok()) std::fprintf(stderr, "call failed: %s\n", st.error_message().c_str());
  return st.ok();
}

}  // namespace

int main(int argc, char** argv) {
  // argv[3] and argv[4] are read only when this is true, which guarantees that both exist.
  bool events = argc == 5 && std::strcmp(argv[2], "events") == 0;
  if (argc != 3 && !events) {
    std::fprintf(stderr, "usage: %s PORT version|nvme_drive\n       %s PORT events START END\n",
                 argv[0], argv[0]);
    // Status 2 means wrong usage; a failed dial or call gives 1.
    return 2;
  }
  grpc::ChannelArguments args;
  // -1 lifts gRPC's default 4 MB limit on a received message, which a long event list could
  // exceed.
  args.SetMaxReceiveMessageSize(-1);
  auto channel = grpc::CreateCustomChannel(std::string("localhost:") + argv[1],
                                           grpc::InsecureChannelCredentials(), args);
  // A channel connects lazily; waiting here starts the connection and reports an unreachable port
  // within three seconds, apart from call errors.
  if (!channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(3))) {
    std::fprintf(stderr, "dial failed\n");
    return 1;
  }
  auto stub = tvapi::TolvaAPI::NewStub(channel);
  tvapi::PingRequest ping;
  ping.set_seed(42);
  tvapi::PingReply pong;
  if (!Call(*stub, &tvapi::TolvaAPI::Stub::Ping, ping, &pong)) return 1;
  if (events) {
    // The whole reply as messages, then one line per event with its fields and named values.
    tvapi::EventListRequest req;
    req.set_starttime(std::strtoull(argv[3], nullptr, 10));
    req.set_endtime(std::strtoull(argv[4], nullptr, 10));
    tvapi::EventListReply rep;
    if (!Call(*stub, &tvapi::TolvaAPI::Stub::EventList, req, &rep)) return 1;
    // This goes to standard error so that standard output holds only event lines.
    std::fprintf(stderr, "reply: %zu bytes, %d events\n", rep.ByteSizeLong(),
                 rep.event_list_size());
    for (const tvapi::EventInfo& ev : rep.event_list()) {
      std::printf("%llu %llu %d %llu %llu", static_cast<unsigned long long>(ev.id()),
                  static_cast<unsigned long long>(ev.epoch()), static_cast<int>(ev.severity()),
                  static_cast<unsigned long long>(ev.event_type()),
                  static_cast<unsigned long long>(ev.message_version()));
      // A protobuf map has no fixed iteration order, so the pairs of an event may come in any
      // order.
      for (const auto& [k, v] : ev.event_keys()) std::printf(" %s=%s", k.c_str(), v.c_str());
      std::printf("\n");
    }
  } else if (std::strcmp(argv[2], "version") == 0) {
    tvapi::VersionReply rep;
    if (!Call(*stub, &tvapi::TolvaAPI::Stub::Version, tvapi::VersionRequest(), &rep)) return 1;
    std::printf("%s %s\n", rep.product_line().c_str(), rep.server_version().c_str());
  } else {
    tvapi::NVMeDriveListReply rep;
    if (!Call(*stub, &tvapi::TolvaAPI::Stub::NVMeDriveList, tvapi::NVMeDriveListRequest(), &rep)) {
      return 1;
    }
    // Only the count is printed, though the whole reply has been decoded by now.
    std::printf("%d drives\n", rep.nvme_drives_size());
  }
  return 0;
}
