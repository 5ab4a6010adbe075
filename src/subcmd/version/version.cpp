/*
 * Reports the versions of the client, the server and the kernel driver. The client's is compiled
 * in; the other two come from the running daemon, or, when it does not answer, the server binary
 * is run for its own version and the driver's stays empty. The result is printed as text or
 * written out through its Fields.
 */
#include "os/paths.h"
#include "os/run.h"
#include "subcmd/nouns.h"
#include "tolva_build_version.h"
#include "tvapi/client.h"
#include "tvoutput/result.h"
#include "tvutils/check.h"

namespace subcmd {
namespace {

struct VersionResult {
  std::string tolva_ctl_version;
  std::string tolva_server_version;
  std::string tolva_kernel_driver_version;

  // The strings are the key names in the structured output, so renaming one changes what scripts
  // read.
  static constexpr auto Fields() {
    return std::tuple{
        base::Field("TolvaCtlVersion", &VersionResult::tolva_ctl_version),
        base::Field("TolvaServerVersion", &VersionResult::tolva_server_version),
        base::Field("TolvaKernelDriverVersion", &VersionResult::tolva_kernel_driver_version)};
  }
};

void PrintVersionResult(cli::Command& cmd, const VersionResult& r) {
  // Labels are padded to 30 columns: "tolvactl version:" has 17 characters and gets 13 spaces.
  cmd.out() << tvoutput::Sprintf("%-30s%s\n", "tolvactl version:", r.tolva_ctl_version)
            << tvoutput::Sprintf("%-30s%s\n", "tolva_server version:", r.tolva_server_version)
            << tvoutput::Sprintf("%-30s%s\n",
                                 "tolva kernel driver version:", r.tolva_kernel_driver_version);
}

Outcome RunVersion(tvapi::Client& api) {
  VersionResult result;
  result.tolva_ctl_version = std::string("Vantorix ") + TOLVA_BUILD_VERSION;
  // A missing daemon is not an error here, which is why the verb table gives this verb
  // needs_daemon = false.
  if (tvutils::CheckTolvaServer(api)) {
    tvapi::VersionReply rep;
    if (auto err = api.Call(&tvapi::Api::Version, tvapi::VersionRequest(), &rep)) {
      return err;
    }
    result.tolva_server_version =
        tvoutput::Sprintf("%s %s", rep.product_line(), rep.server_version());
    result.tolva_kernel_driver_version = rep.kmod_version();
  } else {
    // Only the server version can be learned this way; tolva_kernel_driver_version keeps its empty
    // string.
    os::ProgramOutput output;
    if (auto err = os::RunProgram({os::TolvaServerBin(), "-v"}, true, &output)) {
      return err;
    }
    result.tolva_server_version = output.out;
  }
  return Outcome::Of(std::nullopt, std::move(result), PrintVersionResult);
}

// A verb that runs itself; its help texts are the verb table's.
class Version : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "version";
    cmd.args_validator = cli::ArbitraryArgs();
  }
  base::MaybeError Check(run::Context&, const cli::Args&) override { return std::nullopt; }
  Outcome Run(run::Context& ctx) override { return RunVersion(ctx.api()); }
};

}  // namespace

std::unique_ptr<run::Action> NewVersion() { return std::make_unique<Version>(); }

}  // namespace subcmd
