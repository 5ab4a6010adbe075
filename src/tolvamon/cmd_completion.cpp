// completion: the shells' completion scripts, generated from the command tree.
#include "run/completion_action.h"
#include "tolvamon/commands.h"

namespace tolvamon {

std::unique_ptr<run::Action> NewCompletionCommand() {
  return run::NewCompletionAction(
      "Print the completion script of a shell",
      "Print the completion script of tolvamon for bash, zsh or fish. The packages install\n"
      "them where the shells look; to load one by hand:\n"
      "  source <(tolvamon completion bash)\n"
      "  tolvamon completion fish | source");
}

}  // namespace tolvamon
