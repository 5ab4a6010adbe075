#include "tvutils/check.h"

#include <chrono>
#include <random>

#include "cli/config.h"
#include "tvapi/client.h"
#include "tvapi/ping_mask.h"
#include "tvoutput/result.h"

namespace tvutils {

bool CheckTolvaServer() {
  if (!tvapi::GetAPIClient()) return false;
  std::mt19937 rng(static_cast<std::mt19937::result_type>(
      std::chrono::system_clock::now().time_since_epoch().count()));
  tvapi::PingRequest req;
  req.set_seed(static_cast<uint32_t>(rng()));
  tvapi::PingReply rep;
  if (tvapi::Call(&tvapi::TolvaAPI::Stub::Ping, req, &rep, tvapi::kPingTimeout)) return false;
  return rep.seed() == (req.seed() ^ tvapi::kPingMask);
}

cli::MaybeError CommonCheck(cli::Command& cmd, const cli::Args& args) {
  cli::Command& root = cmd.Root();
  if (root.persistent_pre_run) {
    if (auto err = root.persistent_pre_run(cmd, args)) return err;
  }
  if (!CheckTolvaServer()) {
    return tvoutput::OutputCommandResult(cmd,
                                         tvoutput::GeneralError("TOLVA service is not running"));
  }
  std::string format = cli::GetString("format");
  if (format == "json" || format == "default") return std::nullopt;
  return tvoutput::OutputCommandResult(
      cmd, tvoutput::GeneralError("output format '%s' not supported", format));
}

}  // namespace tvutils
