#include "tvapi/client.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <climits>
#include <memory>
#include <optional>

#include "tvapi/process.h"

namespace tvapi {

Client::Client() : port_(":" + std::to_string(kDefaultPort)) {}

Client::Client(std::shared_ptr<Api> stub) : Client() { stub_ = std::move(stub); }

Client::~Client() = default;

base::MaybeError Client::SetPort(int32_t port) {
  if (port < 1 || port > 65535) {
    return base::Error::Plain("invalid port " + std::to_string(port));
  }
  port_ = ":" + std::to_string(port);
  return std::nullopt;
}

Api* Client::Stub() {
  if (stub_) return stub_.get();
  // A stopped daemon fails at once instead of after the dial timeout.
  if (IsProcessRunning(kDaemonExecutable) == false) return nullptr;

  grpc::ChannelArguments args;
  // Long lists and event logs exceed the default 4 MiB reply limit.
  args.SetMaxReceiveMessageSize(INT_MAX);
  // A refusal's message travels in the reply's trailing metadata and may echo a long argument back;
  // the default 8 KiB limit would replace the daemon's code and message by a transport error.
  args.SetInt(GRPC_ARG_MAX_METADATA_SIZE, 4 * 1024 * 1024);
  // The daemon is on this machine: a proxy named in the environment (grpc_proxy, https_proxy,
  // http_proxy) would carry the calls to the proxy's host, or nowhere, and a running daemon would
  // be reported as not running once the dial timed out.
  args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  auto channel =
      grpc::CreateCustomChannel("localhost" + port_, grpc::InsecureChannelCredentials(), args);
  if (!channel->WaitForConnected(CallDeadline(kDialTimeout))) {
    return nullptr;
  }
  channel_ = std::move(channel);
  stub_ = TolvaAPI::NewStub(channel_);
  return stub_.get();
}

void Client::LimitCallsTo(std::chrono::milliseconds budget) {
  limit_ = std::chrono::system_clock::now() + budget;
}

std::chrono::system_clock::time_point Client::CallDeadline(
    std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::system_clock::now() + timeout;
  return limit_ && *limit_ < deadline ? *limit_ : deadline;
}

void Client::Close() {
  // A client made over a given stub has no connection of its own to close.
  if (!channel_) return;
  stub_.reset();
  channel_.reset();
}

base::Error Client::NotRunning() {
  return base::Error::Status(static_cast<uint32_t>(grpc::StatusCode::UNAVAILABLE),
                             "TOLVA service is not running");
}

base::Error StatusError(const grpc::Status& status) {
  return base::Error::Status(static_cast<uint32_t>(status.error_code()), status.error_message());
}

}  // namespace tvapi
