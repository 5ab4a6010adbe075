// edit config: files SED keys with the daemon, one typed at a hidden prompt or many from a file.
//
// Keys are secrets. They are read into memory that is wiped once the request has been sent, the
// process cannot dump core from the moment a key may be read, and no message, log line or
// terminal echo carries a key.
#include <sys/prctl.h>
#include <sys/resource.h>

#include <iostream>

#include "common/args.h"
#include "os/secret_text.h"
#include "os/utf8.h"
#include "prompt/prompt.h"
#include "settings/sed_key.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

struct EditConfigState {
  tvapi::ConfigEditRequest req;
};

// From here on the process leaves no core dump (which would hold the keys in its memory) and
// cannot be attached to by a debugger of the same user.
void KeepKeysOutOfDumps() {
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  struct rlimit none {};
  setrlimit(RLIMIT_CORE, &none);
}

// Asks for the key of `guid` without echo and files it under range 0.
base::MaybeError AskKey(cli::Command& cmd, const std::string& guid, tvapi::SedConfig* conf) {
  cmd.out() << "Enter Key: ";
  cmd.out().flush();
  auto key = prompt::ReadHidden("", prompt::kMaxHiddenBytes);
  if (!key.ok()) return tvoutput::SyntaxError("Failed to read key");
  // Key texts travel as protobuf strings, which must be UTF-8; the key is not shown.
  if (!os::IsValidUTF8(key.value().view())) return tvoutput::SyntaxError("Invalid UTF-8 in key");
  std::string& slot = (*(*conf->mutable_key_map())[guid].mutable_range_key())[0];
  slot.assign(key.value().view());
  return std::nullopt;
}

base::MaybeError Prepare(cli::Command& cmd, const cli::Args& args, tvapi::ConfigEditRequest* req) {
  if (auto msg = common::MinArgs(args, 1); !msg.empty()) return tvoutput::SyntaxError("%s", msg);
  if (args[0] != "sed") return tvoutput::NonExistError("Unknown config:  %s", args[0]);
  if (auto msg = common::MinArgs(args, 2); !msg.empty()) return tvoutput::SyntaxError("%s", msg);
  KeepKeysOutOfDumps();
  req->set_type(tvapi::CT_SED);
  tvapi::SedConfig* conf = req->mutable_sed_conf();
  if (args[1] == "file") {
    if (auto msg = common::ExactArgs(args, 3); !msg.empty())
      return tvoutput::SyntaxError("%s", msg);
    if (auto err = settings::ReadSedKey(args[2], conf))
      return tvoutput::SyntaxError("%s: %s", err->message(), args[2]);
    return std::nullopt;
  }
  if (auto msg = common::ExactArgs(args, 2); !msg.empty()) return tvoutput::SyntaxError("%s", msg);
  if (!common::IsValidGUID(args[1])) return tvoutput::GeneralError("Invalid GUID: %s", args[1]);
  if (auto msg = common::CheckUTF8Args({args[1]}); !msg.empty())
    return tvoutput::SyntaxError("%s", msg);
  return AskKey(cmd, args[1], conf);
}

class EditConfig : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "config <config_name> <value>";
    cmd.aliases = {"conf"};
    cmd.short_help = "Edit a global config";
    cmd.long_help = "Edit a global config";
    cmd.example =
        "  # Add single SED key for <NQN/WWID>\n"
        "    tolvactl edit config sed <NQN/WWID>\n"
        "\n"
        "  # Import batched SED NQN/WWID,KEY from file\n"
        "    tolvactl edit config sed file <filename>\n"
        "    file content format:\n"
        "    <NQN1/WWID1>, <KEY1>\n"
        "    <NQN1/WWID1>, <KEY2>\n"
        "    ...\n"
        "    <NQNn/WWIDn>, <KEYn>";
  }

  base::MaybeError Check(run::Context& ctx, const cli::Args& args) override {
    st_.req.Clear();
    if (auto err = Prepare(ctx.cmd(), args, &st_.req)) {
      settings::WipeSedConfig(st_.req.mutable_sed_conf());
      return err;
    }
    return std::nullopt;
  }

  Outcome Run(run::Context& ctx) override {
    tvapi::ConfigEditReply reply;
    auto err = ctx.api().Call(&tvapi::Api::ConfigEdit, st_.req, &reply);
    settings::WipeSedConfig(st_.req.mutable_sed_conf());
    return err;
  }

 private:
  EditConfigState st_;
};

}  // namespace

std::unique_ptr<run::Action> NewEditConfig() { return std::make_unique<EditConfig>(); }

}  // namespace subcmd
