#include "tvapi/client.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <climits>
#include <memory>
#include <optional>

#include "tvapi/process.h"

namespace tvapi {
namespace {

std::string g_port = ":50056";
std::shared_ptr<grpc::Channel> g_channel;
std::unique_ptr<TolvaAPI::Stub> g_stub;
std::optional<std::chrono::system_clock::time_point> g_limit;

}  // namespace

base::MaybeError SetPort(int32_t port) {
  if (port < 1 || port > 65535) {
    return base::Error::Plain("invalid port " + std::to_string(port));
  }
  g_port = ":" + std::to_string(port);
  return std::nullopt;
}

const std::string& Port() { return g_port; }

TolvaAPI::Stub* GetAPIClient() {
  if (g_stub) return g_stub.get();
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
      grpc::CreateCustomChannel("localhost" + g_port, grpc::InsecureChannelCredentials(), args);
  if (!channel->WaitForConnected(CallDeadline(kDialTimeout))) {
    return nullptr;
  }
  g_channel = std::move(channel);
  g_stub = TolvaAPI::NewStub(g_channel);
  return g_stub.get();
}

void LimitCallsTo(std::chrono::milliseconds budget) {
  g_limit = std::chrono::system_clock::now() + budget;
}

std::chrono::system_clock::time_point CallDeadline(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::system_clock::now() + timeout;
  return g_limit && *g_limit < deadline ? *g_limit : deadline;
}

std::shared_ptr<grpc::Channel> GetAPIChannel() { return g_channel; }

void CloseConnection() {
  g_stub.reset();
  g_channel.reset();
}

base::Error StatusError(const grpc::Status& status) {
  return base::Error::Status(static_cast<uint32_t>(status.error_code()), status.error_message());
}

}  // namespace tvapi
