#include "subcmd/completion/completion.h"

#include "cli/completion_scripts.h"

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

}  // namespace

std::unique_ptr<cli::Command> NewCompletionCommand() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "completion [bash|zsh|fish]";
  cmd->short_help = "Generate completion script";
  cmd->long_help = kCompletionLongHelp;
  cmd->disable_flags_in_use_line = true;
  cmd->valid_args = {"bash", "zsh", "fish"};
  cmd->args_validator = cli::ExactValidArgs(1);
  cmd->run = [](cli::Command& self, const cli::Args& args) -> cli::MaybeError {
    cli::Command& root = self.Root();
    if (args[0] == "bash") {
      cli::GenBashCompletion(root, self.out());
    } else if (args[0] == "zsh") {
      cli::GenZshCompletion(root, self.out());
    } else {
      cli::GenFishCompletion(root, self.out(), true);
    }
    return std::nullopt;
  };
  return cmd;
}

}  // namespace subcmd
