// The "completion [bash|zsh|fish]" command of a program: its shells' completion scripts,
// generated from the program's command tree and written as the data, nothing else reported.
#pragma once

#include <memory>
#include <string>

#include "run/action.h"

namespace run {

// The action with these help texts (a short help left empty is set by whoever places the command).
std::unique_ptr<Action> NewCompletionAction(std::string short_help, std::string long_help);

}  // namespace run
