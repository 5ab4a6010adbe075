/*
 * Turns an action into a command whose run closure takes it through precondition, check and work,
 * stops at the first error, and passes the one outcome to the policy's report. Both closures hold
 * `ctx` by reference, so it must outlive the command.
 */
#include "run/runner.h"

namespace run {

std::unique_ptr<cli::Command> ActionCommand(std::unique_ptr<Action> action, Policy policy,
                                            Context& ctx) {
  auto cmd = std::make_unique<cli::Command>();
  // Shared, since the completion and run closures both use the action after this function has
  // returned.
  std::shared_ptr<Action> shared = std::move(action);
  shared->Define(*cmd);
  if (cmd->valid_args.empty() && !cmd->valid_args_function) {
    cmd->valid_args_function = [shared, &ctx](cli::Command&, const cli::Args& args,
                                              const std::string& word) {
      return shared->Complete(ctx, args, word);
    };
  }
  cmd->run = [shared, policy, &ctx](cli::Command& self, const cli::Args& args) {
    ctx.SetCommand(self);
    Outcome o;
    // `e` stays in scope in the else branches, so the check below can assign to it.
    if (base::MaybeError e; policy.precondition && (e = policy.precondition(ctx))) {
      // The precondition fails every command the same way, wizards included.
      o = Outcome(std::move(e));
    } else if ((e = shared->Check(ctx, args))) {
      o = shared->ReportsInLines() ? Outcome::Lines(std::move(e)) : Outcome(std::move(e));
    } else {
      o = shared->Run(ctx);
    }
    return policy.report(ctx, o);
  };
  return cmd;
}

}  // namespace run
