// completion: the shells' completion scripts, generated from the command tree.
#include "cli/completion_scripts.h"
#include "tolvamon/commands.h"

namespace tolvamon {

std::unique_ptr<cli::Command> NewCompletionCmd() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "completion [bash|zsh|fish]";
  cmd->short_help = "Print the completion script of a shell";
  cmd->long_help =
      "Print the completion script of tolvamon for bash, zsh or fish. The packages install\n"
      "them where the shells look; to load one by hand:\n"
      "  source <(tolvamon completion bash)\n"
      "  tolvamon completion fish | source";
  cmd->disable_flags_in_use_line = true;
  cmd->valid_args = {"bash", "zsh", "fish"};
  cmd->args_validator = cli::ExactValidArgs(1);
  cmd->run = [](cli::Command& self, const cli::Args& args) -> base::MaybeError {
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

}  // namespace tolvamon
