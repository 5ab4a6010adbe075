// The one connection of the process to the management daemon, dialled on first use.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "tolvaapi.grpc.pb.h"

namespace tvapi {

// Executable name of the daemon as the process list shows it.
inline constexpr const char* kDaemonExecutable = "tolva_server.exe";
inline constexpr auto kDialTimeout = std::chrono::seconds(3);
inline constexpr auto kPingTimeout = std::chrono::seconds(1);
inline constexpr auto kCallTimeout = std::chrono::seconds(300);

// Stores the daemon port; refuses values outside 1..65535.
base::MaybeError SetPort(int32_t port);
// ":<port>" as set by SetPort.
const std::string& Port();

// The cached client, or a new one when the daemon process runs and the dial succeeds within the
// dial timeout; nullptr otherwise (nothing is cached then, so a later call tries again).
TolvaAPI::Stub* GetAPIClient();
// The connection under the cached client (dialled by GetAPIClient), or nullptr.
std::shared_ptr<grpc::Channel> GetAPIChannel();
// Closes the connection if one was opened.
void CloseConnection();

// Bounds the dial and every later call of the process by one deadline, `budget` from now. Shell
// completion asks the daemon for candidates this way: a hung or absent daemon gives no candidates
// within the budget instead of stalling the operator's TAB.
void LimitCallsTo(std::chrono::milliseconds budget);
// The deadline of a call that may take `timeout`: now plus `timeout`, or the limit of LimitCallsTo
// when that comes first.
std::chrono::system_clock::time_point CallDeadline(std::chrono::milliseconds timeout);

// Turns the status of a failed call into a status error with the same code and message.
base::Error StatusError(const grpc::Status& status);

template <class Req, class Rep>
using Method = grpc::Status (TolvaAPI::Stub::*)(grpc::ClientContext*, const Req&, Rep*);

// Makes one call under its own deadline; a failure becomes a status error carrying the call's
// code and message unchanged.
template <class Req, class Rep>
base::MaybeError Call(Method<Req, Rep> method, const Req& req, Rep* rep,
                      std::chrono::milliseconds timeout = kCallTimeout) {
  TolvaAPI::Stub* stub = GetAPIClient();
  if (!stub) {
    return base::Error::Status(static_cast<uint32_t>(grpc::StatusCode::UNAVAILABLE),
                               "TOLVA service is not running");
  }
  grpc::ClientContext ctx;
  ctx.set_deadline(CallDeadline(timeout));
  grpc::Status status = (stub->*method)(&ctx, req, rep);
  if (!status.ok()) return StatusError(status);
  return std::nullopt;
}

}  // namespace tvapi
