/*
 * Writes a shell completion script generated from the root of the command tree. Define limits the
 * argument to three shell names, Check stores the chosen one, and Run picks the generator by it,
 * so Check must come before Run.
 */
#include "run/completion_action.h"

#include "cli/completion_scripts.h"

namespace run {
namespace {

class CompletionAction : public Action {
 public:
  CompletionAction(std::string short_help, std::string long_help)
      : short_help_(std::move(short_help)), long_help_(std::move(long_help)) {}

  void Define(cli::Command& cmd) override {
    cmd.use = "completion [bash|zsh|fish]";
    if (!short_help_.empty()) cmd.short_help = short_help_;
    cmd.long_help = long_help_;
    cmd.disable_flags_in_use_line = true;
    cmd.valid_args = {"bash", "zsh", "fish"};
    cmd.args_validator = cli::ExactValidArgs(1);
  }

  base::MaybeError Check(Context&, const cli::Args& args) override {
    // Reading args[0] relies on the validator set in Define having refused an empty argument list.
    shell_ = args[0];
    return std::nullopt;
  }

  Outcome Run(Context& ctx) override {
    cli::Command& root = ctx.cmd().Root();
    if (shell_ == "bash") {
      cli::GenBashCompletion(root, ctx.cmd().out());
    } else if (shell_ == "zsh") {
      cli::GenZshCompletion(root, ctx.cmd().out());
    } else {
      // Reached for every word but bash and zsh: a shell added to valid_args needs its own branch,
      // or it gets the fish script.
      cli::GenFishCompletion(root, ctx.cmd().out(), true);
    }
    return Outcome::Quiet();
  }

 private:
  std::string short_help_;
  std::string long_help_;
  std::string shell_;
};

}  // namespace

std::unique_ptr<Action> NewCompletionAction(std::string short_help, std::string long_help) {
  return std::make_unique<CompletionAction>(std::move(short_help), std::move(long_help));
}

}  // namespace run
