#include "tvutils/check.h"

#include <chrono>
#include <random>

#include "tvapi/client.h"
#include "tvapi/ping_mask.h"
#include "tvoutput/status_error.h"

namespace tvutils {

bool CheckTolvaServer(tvapi::Client& api) { return CheckTolvaServer(api, tvapi::kPingTimeout); }

bool CheckTolvaServer(tvapi::Client& api, std::chrono::milliseconds timeout) {
  if (!api.Stub()) return false;
  // A nonce the daemon must answer with, not a secret: one draw of a small generator (a
  // Mersenne twister fills 624 words of state for it: 15k instructions of every call).
  std::minstd_rand rng(static_cast<std::minstd_rand::result_type>(
      std::chrono::system_clock::now().time_since_epoch().count()));
  tvapi::PingRequest req;
  req.set_seed(static_cast<uint32_t>(rng()));
  tvapi::PingReply rep;
  if (api.Call(&tvapi::Api::Ping, req, &rep, timeout)) return false;
  return rep.seed() == (req.seed() ^ tvapi::kPingMask);
}

base::MaybeError CheckDaemon(tvapi::Client& api, const std::string& format) {
  if (!CheckTolvaServer(api)) return tvoutput::GeneralError("TOLVA service is not running");
  if (format == "json" || format == "default") return std::nullopt;
  return tvoutput::GeneralError("output format '%s' not supported", format);
}

}  // namespace tvutils
