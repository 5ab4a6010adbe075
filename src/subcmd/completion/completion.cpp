/*
 * Supplies the completion command of this program by giving the shared completion action its long
 * help; the action itself does the generating.
 */
#include "run/completion_action.h"
#include "subcmd/nouns.h"

namespace subcmd {
namespace {

// A raw string, so tabs and line breaks reach the help output as typed. A closing parenthesis
// directly followed by a double quote would end the literal early.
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

std::unique_ptr<run::Action> NewCompletion() {
  // With an empty short help, Define leaves the command's short_help untouched for the code that
  // places the command.
  return run::NewCompletionAction("", kCompletionLongHelp);
}

}  // namespace subcmd
