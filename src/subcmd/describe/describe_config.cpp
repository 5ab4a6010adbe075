// describe config: the LED configuration as YAML, or the GUIDs that hold SED keys.
#include "common/args.h"
#include "settings/led_config.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

// The default never decides a checked run, because CheckArgs sets the type for each word it
// accepts.
struct DescribeConfigState {
  tvapi::ConfigType type = tvapi::CT_LED;
};

// The YAML document and one more line break, on standard error; nothing when it cannot be
// written.
void PrintLedConf(cli::Command& cmd, const settings::LedConfig& c) {
  if (auto yaml = settings::LedConfYaml(c)) cmd.err() << *yaml << "\n";
}

void PrintSedConf(cli::Command& cmd, const tvapi::SedDescribeReply& r) {
  // The count is printed even for zero keys; the GUID heading follows only when there is at least
  // one.
  cmd.out() << tvoutput::Sprintf("Totally %d SED keys.\n", r.guids_size());
  if (r.guids_size() == 0) return;
  cmd.out() << "Device GUIDs:\n";
  for (const auto& guid : r.guids()) cmd.out() << tvoutput::Sprintf("    %s\n", guid);
}

// Only a minimum is enforced, so words after the first are ignored. The match is exact and
// case-sensitive: "LED" is reported as an unknown config.
base::MaybeError CheckArgs(const cli::Args& args, DescribeConfigState* st) {
  if (auto msg = common::MinArgs(args, 1); !msg.empty()) return tvoutput::SyntaxError("%s", msg);
  if (args[0] == "led") {
    st->type = tvapi::CT_LED;
  } else if (args[0] == "sed") {
    st->type = tvapi::CT_SED;
  } else {
    return tvoutput::NonExistError("Unknown config: %s", args[0]);
  }
  return std::nullopt;
}

// One type drives both ends: it tells the daemon what to describe and selects the part of the
// reply to read. A new type needs a branch here as well as in CheckArgs, or it would fall through
// to the SED output.
Outcome RunDescribe(tvapi::Client& api, const DescribeConfigState& st) {
  tvapi::ConfigDescribeRequest req;
  req.set_type(st.type);
  tvapi::ConfigDescribeReply reply;
  if (auto err = api.Call(&tvapi::Api::ConfigDescribe, req, &reply)) return err;
  if (st.type == tvapi::CT_LED) {
    // The printer's parameter has to match the type of the data passed beside it, so each branch
    // pairs its own two.
    return Outcome::Of(std::nullopt, settings::ConvertLedConf(reply.led_conf()), PrintLedConf);
  }
  return Outcome::Of(std::nullopt, reply.sed_reply(), PrintSedConf);
}

// Check stores the chosen type in st_ and Run reads it, so Check has to come first.
class DescribeConfig : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "config <config_name>";
    cmd.aliases = {"conf"};
    cmd.short_help = "Describe config information";
    cmd.long_help = "Describe config information";
    cmd.example =
        "  # Describe LED config\n"
        "    tolvactl describe config led\n"
        "  # Describe SED key\n"
        "    tolvactl describe config sed\n";
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    return CheckArgs(args, &st_);
  }

  Outcome Run(run::Context& ctx) override { return RunDescribe(ctx.api(), st_); }

 private:
  DescribeConfigState st_;
};

}  // namespace

std::unique_ptr<run::Action> NewDescribeConfig() { return std::make_unique<DescribeConfig>(); }

}  // namespace subcmd
