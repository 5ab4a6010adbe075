// delete config: removes the LED configuration, the SED keys of one drive, or every SED key
// after a typed confirmation.
#include <unistd.h>

#include "common/args.h"
#include "prompt/prompt.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

constexpr const char* kDeleteAllPhrase = "IMEANTODELETEALL";
// The confirmation line is read up to this length; anything longer does not match anyway.
constexpr size_t kMaxConfirmBytes = 4096;

// Asks for the phrase on standard output and reads the answer from standard input, which may be
// a pipe: true when the line, without CR and LF at its ends, is the phrase exactly.
bool ConfirmDeleteAll(cli::Command& cmd) {
  cmd.out() << "Do you really want to delete all SED key?\n";
  cmd.out() << "Repeat " << kDeleteAllPhrase << " to continue: ";
  cmd.out().flush();
  auto line = prompt::ReadLine(STDIN_FILENO, kMaxConfirmBytes);
  std::string text = line.ok() ? line.value() : "";
  size_t first = text.find_first_not_of("\r\n");
  size_t last = text.find_last_not_of("\r\n");
  text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  return text == kDeleteAllPhrase;
}

base::MaybeError Prepare(cli::Command& cmd, const cli::Args& args,
                         tvapi::ConfigDeleteRequest* req) {
  if (auto msg = common::MinArgs(args, 1); !msg.empty()) return tvoutput::SyntaxError("%s", msg);
  if (args[0] == "led") {
    if (auto msg = common::ExactArgs(args, 1); !msg.empty())
      return tvoutput::SyntaxError("%s", msg);
    req->set_type(tvapi::CT_LED);
    return std::nullopt;
  }
  if (args[0] != "sed") return tvoutput::SyntaxError("Config not found: %s", args[0]);
  if (auto msg = common::ExactArgs(args, 2); !msg.empty()) return tvoutput::SyntaxError("%s", msg);
  req->set_type(tvapi::CT_SED);
  tvapi::SedDeleteRequest* sed = req->mutable_sed_req();
  if (args[1] == "all") {
    if (!ConfirmDeleteAll(cmd))
      return tvoutput::SyntaxError("Input text does not match %s", kDeleteAllPhrase);
    sed->set_flags(1);
    return std::nullopt;
  }
  if (!common::IsValidGUID(args[1])) return tvoutput::SyntaxError("Invalid GUID: %s", args[1]);
  if (auto msg = common::CheckUTF8Args({args[1]}); !msg.empty())
    return tvoutput::SyntaxError("%s", msg);
  sed->set_guid(args[1]);
  return std::nullopt;
}

class DeleteConfig : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "config <config_name>";
    cmd.aliases = {"conf"};
    cmd.short_help = "Delete a global config";
    cmd.long_help = "Delete a global config";
    cmd.example =
        "  # Delete a SED key\n"
        "    tolvactl delete config sed <GUID>\n"
        "  # Delete all SED key\n"
        "    tolvactl delete config sed all";
  }
  base::MaybeError Check(run::Context& ctx, const cli::Args& args) override {
    req_.Clear();
    return Prepare(ctx.cmd(), args, &req_);
  }
  Outcome Run(run::Context& ctx) override {
    tvapi::ConfigDeleteReply reply;
    return ctx.api().Call(&tvapi::Api::ConfigDelete, req_, &reply);
  }

 private:
  tvapi::ConfigDeleteRequest req_;
};

}  // namespace

std::unique_ptr<run::Action> NewDeleteConfig() { return std::make_unique<DeleteConfig>(); }

}  // namespace subcmd
