// The connection of a run to the management daemon, dialled on first use, and the calls made on
// it. Each program's run context owns one client; nothing of it is process-wide.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "tolvaapi.grpc.pb.h"

namespace tvapi {

class RawReply;

// Executable name of the daemon as the process list shows it.
inline constexpr const char* kDaemonExecutable = "tolva_server.exe";
inline constexpr int32_t kDefaultPort = 50056;
inline constexpr auto kDialTimeout = std::chrono::seconds(3);
inline constexpr auto kPingTimeout = std::chrono::seconds(1);
inline constexpr auto kCallTimeout = std::chrono::seconds(300);

// The daemon's calls as the generated interface declares them; the generated mock implements it
// too.
using Api = TolvaAPI::StubInterface;

template <class Req, class Rep>
using Method = grpc::Status (Api::*)(grpc::ClientContext*, const Req&, Rep*);

// Turns the status of a failed call into a status error with the same code and message.
base::Error StatusError(const grpc::Status& status);

class Client {
 public:
  // A client of the daemon at localhost:<kDefaultPort>, not dialled yet.
  Client();
  // A client whose calls go to `stub`, dialled already: a unit test hands in the generated mock,
  // which it keeps to set what the daemon answers.
  explicit Client(std::shared_ptr<Api> stub);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Stores the daemon port; refuses values outside 1..65535.
  base::MaybeError SetPort(int32_t port);
  // ":<port>" as set by SetPort.
  const std::string& Port() const { return port_; }

  // Bounds the dial and every later call by one deadline, `budget` from now. Shell completion asks
  // the daemon for candidates this way: a hung or absent daemon gives no candidates within the
  // budget instead of stalling the operator's TAB.
  void LimitCallsTo(std::chrono::milliseconds budget);
  // The deadline of a call that may take `timeout`: now plus `timeout`, or the limit of
  // LimitCallsTo when that comes first.
  std::chrono::system_clock::time_point CallDeadline(std::chrono::milliseconds timeout) const;

  // The calls, dialled now when the daemon process runs and the dial succeeds within the dial
  // timeout; nullptr otherwise (nothing is kept then, so a later call tries again).
  Api* Stub();
  // Closes the connection if one was opened.
  void Close();

  // Makes one call under its own deadline; a failure becomes a status error carrying the call's
  // code and message unchanged.
  template <class Req, class Rep>
  base::MaybeError Call(Method<Req, Rep> method, const Req& req, Rep* rep,
                        std::chrono::milliseconds timeout = kCallTimeout) {
    Api* stub = Stub();
    if (!stub) return NotRunning();
    grpc::ClientContext ctx;
    ctx.set_deadline(CallDeadline(timeout));
    grpc::Status status = (stub->*method)(&ctx, req, rep);
    if (!status.ok()) return StatusError(status);
    return std::nullopt;
  }

  // The event log call with its reply kept as the encoded bytes (a large log is not decoded into
  // message objects), under its own deadline as Call.
  base::MaybeError CallEventList(const EventListRequest& req, RawReply* rep,
                                 std::chrono::milliseconds timeout = kCallTimeout);

 private:
  static base::Error NotRunning();

  std::string port_;
  std::optional<std::chrono::system_clock::time_point> limit_;
  std::shared_ptr<grpc::Channel> channel_;  // none for a client made over a given stub
  std::shared_ptr<Api> stub_;
};

}  // namespace tvapi
