// The liveness check of the daemon and the precondition check of every daemon-backed command.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "tvapi/client.h"

namespace tvutils {

// True when the daemon answers a ping with the request's seed combined with the shared mask,
// within the ping's deadline or within `timeout`.
bool CheckTolvaServer(tvapi::Client& api);
bool CheckTolvaServer(tvapi::Client& api, std::chrono::milliseconds timeout);

// The precondition of a daemon-backed command: the daemon answers its ping ("TOLVA service is
// not running", code 9, otherwise), then the output format `format` is one the tool writes
// ("output format '<format>' not supported", code 9).
base::MaybeError CheckDaemon(tvapi::Client& api, const std::string& format);

}  // namespace tvutils
