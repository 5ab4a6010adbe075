// completion: the shells' completion scripts, generated from the command tree.
#include "cli/completion_scripts.h"
#include "tolvamon/commands.h"

namespace tolvamon {
namespace {

class CompletionCommand : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "completion [bash|zsh|fish]";
    cmd.short_help = "Print the completion script of a shell";
    cmd.long_help =
        "Print the completion script of tolvamon for bash, zsh or fish. The packages install\n"
        "them where the shells look; to load one by hand:\n"
        "  source <(tolvamon completion bash)\n"
        "  tolvamon completion fish | source";
    cmd.disable_flags_in_use_line = true;
    cmd.valid_args = {"bash", "zsh", "fish"};
    cmd.args_validator = cli::ExactValidArgs(1);
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    shell_ = args[0];
    return std::nullopt;
  }

  tvoutput::Outcome Run(run::Context& ctx) override {
    cli::Command& root = ctx.cmd().Root();
    if (shell_ == "bash") {
      cli::GenBashCompletion(root, ctx.cmd().out());
    } else if (shell_ == "zsh") {
      cli::GenZshCompletion(root, ctx.cmd().out());
    } else {
      cli::GenFishCompletion(root, ctx.cmd().out(), true);
    }
    return tvoutput::Outcome::Quiet();
  }

 private:
  std::string shell_;
};

}  // namespace

std::unique_ptr<run::Action> NewCompletionCommand() {
  return std::make_unique<CompletionCommand>();
}

}  // namespace tolvamon
