#include "cli/completion_scripts.h"
#include "subcmd/nouns.h"

namespace subcmd {
namespace {

constexpr const char* kCompletionLongHelp = R"(To load completions:

	Bash:

	  $ source <(yourprogram completion bash)

	  # To load completions for each session, execute once:
	  # Linux:
	  $ yourprogram completion bash > /etc/bash_completion.d/yourprogram
	  # macOS:
	  $ yourprogram completion bash > /usr/local/etc/bash_completion.d/yourprogram

	Zsh:

	  # If shell completion is not already enabled in your environment,
	  # you will need to enable it.  You can execute the following once:

	  $ echo "autoload -U compinit; compinit" >> ~/.zshrc

	  # To load completions for each session, execute once:
	  $ yourprogram completion zsh > "${fpath[1]}/_yourprogram"

	  # You will need to start a new shell for this setup to take effect.

	fish:

	  $ yourprogram completion fish | source

	  # To load completions for each session, execute once:
	  $ yourprogram completion fish > ~/.config/fish/completions/yourprogram.fish
)";

// A verb that runs itself: the script goes to the output, and nothing else is reported.
class Completion : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "completion [bash|zsh|fish]";
    cmd.long_help = kCompletionLongHelp;
    cmd.disable_flags_in_use_line = true;
    cmd.valid_args = {"bash", "zsh", "fish"};
    cmd.args_validator = cli::ExactValidArgs(1);
  }
  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    shell_ = args[0];
    return std::nullopt;
  }
  Outcome Run(run::Context& ctx) override {
    cli::Command& root = ctx.cmd().Root();
    if (shell_ == "bash") {
      cli::GenBashCompletion(root, ctx.cmd().out());
    } else if (shell_ == "zsh") {
      cli::GenZshCompletion(root, ctx.cmd().out());
    } else {
      cli::GenFishCompletion(root, ctx.cmd().out(), true);
    }
    return Outcome::Quiet();
  }

 private:
  std::string shell_;
};

}  // namespace

std::unique_ptr<run::Action> NewCompletion() { return std::make_unique<Completion>(); }

}  // namespace subcmd
