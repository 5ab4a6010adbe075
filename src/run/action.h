// An action of the command line ("list physical_drive", "tolvamon status", and the verbs that run
// themselves such as "version"): one object whose options are members, with a check step and a
// work step. The runner (run/runner.h) calls them and reports what they return through the
// program's policy; an action never reports by itself.
#pragma once

#include <string>

#include "base/error.h"
#include "cli/command.h"
#include "run/context.h"
#include "tvoutput/outcome.h"

namespace run {

using tvoutput::Outcome;

class Action {
 public:
  virtual ~Action() = default;

  // The use line, aliases, help texts, examples and fixed completion words of `cmd`, and its
  // flags, bound to members of the action.
  virtual void Define(cli::Command& cmd) = 0;
  // The candidates for the positional argument `word` being typed after `args`, asked of the
  // daemon through ctx.api(); none by default.
  virtual cli::Completion Complete(Context& ctx, const cli::Args& args, const std::string& word) {
    (void)ctx, (void)args, (void)word;
    return {};
  }
  // Checks the arguments and the options; an error fails the command (a syntax error, code 3,
  // shows the usage). The program's precondition (the daemon's ping, for the verbs that need it)
  // has passed by then.
  virtual base::MaybeError Check(Context& ctx, const cli::Args& args) = 0;
  // Does the work.
  virtual Outcome Run(Context& ctx) = 0;
  // The wizards and restore report in lines only (Outcome::Lines), check errors included.
  virtual bool ReportsInLines() const { return false; }
};

}  // namespace run
