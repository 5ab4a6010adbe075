// describe config: the LED configuration as YAML, or the GUIDs that hold SED keys.
#include "common/args.h"
#include "common/led_config.h"
#include "subcmd/describe/describe_nouns.h"
#include "tvapi/client.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

struct DescribeConfigState {
  tvapi::ConfigType type = tvapi::CT_LED;
};

// The YAML document and one more line break, on standard error; nothing when it cannot be
// written.
void PrintLedConf(cli::Command& cmd, const common::LedConfig& c) {
  if (auto yaml = common::LedConfYaml(c)) cmd.err() << *yaml << "\n";
}

void PrintSedConf(cli::Command& cmd, const tvapi::SedDescribeReply& r) {
  cmd.out() << tvoutput::Sprintf("Totally %d SED keys.\n", r.guids_size());
  if (r.guids_size() == 0) return;
  cmd.out() << "Device GUIDs:\n";
  for (const auto& guid : r.guids()) cmd.out() << tvoutput::Sprintf("    %s\n", guid);
}

cli::MaybeError CheckArgs(cli::Command& cmd, const cli::Args& args, DescribeConfigState* st) {
  if (auto msg = common::MinArgs(args, 1); !msg.empty())
    return tvoutput::OutputCommandResult(cmd, tvoutput::SyntaxError("%s", msg));
  if (args[0] == "led") {
    st->type = tvapi::CT_LED;
  } else if (args[0] == "sed") {
    st->type = tvapi::CT_SED;
  } else {
    return tvoutput::OutputCommandResult(cmd,
                                         tvoutput::NonExistError("Unknown config: %s", args[0]));
  }
  return std::nullopt;
}

cli::MaybeError RunDescribe(cli::Command& cmd, const DescribeConfigState& st) {
  tvapi::ConfigDescribeRequest req;
  req.set_type(st.type);
  tvapi::ConfigDescribeReply reply;
  if (auto err = tvapi::Call(&tvapi::TolvaAPI::Stub::ConfigDescribe, req, &reply))
    return tvoutput::OutputCommandResult(cmd, err);
  if (st.type == tvapi::CT_LED) {
    return tvoutput::OutputCommandResult(cmd, std::nullopt,
                                         common::ConvertLedConf(reply.led_conf()), PrintLedConf);
  }
  return tvoutput::OutputCommandResult(cmd, std::nullopt, reply.sed_reply(), PrintSedConf);
}

}  // namespace

std::unique_ptr<cli::Command> NewDescribeConfigCmd() {
  auto st = std::make_shared<DescribeConfigState>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "config <config_name>";
  cmd->aliases = {"conf"};
  cmd->short_help = "Describe config information";
  cmd->long_help = "Describe config information";
  cmd->example =
      "  # Describe LED config\n"
      "    tolvactl describe config led\n"
      "  # Describe SED key\n"
      "    tolvactl describe config sed\n";
  cmd->pre_run = [st](cli::Command& self, const cli::Args& args) {
    return CheckArgs(self, args, st.get());
  };
  cmd->run = [st](cli::Command& self, const cli::Args&) { return RunDescribe(self, *st); };
  return cmd;
}

}  // namespace subcmd
