#include "tolvamon/root.h"

#include <iostream>

#include "cli/completion_scripts.h"
#include "os/data_stream.h"
#include "run/runner.h"
#include "tolva_build_version.h"
#include "tolvamon/commands.h"
#include "tolvamon/level.h"
#include "tolvamon/run.h"

namespace tolvamon {
namespace {

constexpr const char* kRootLongHelp =
    "tolvamon watches Vantorix NVMe RAID arrays through the management daemon, beside tolvactl:\n"
    "health at a glance for alerting, waiting on long work, the event stream, and metrics for\n"
    "Prometheus.\n"
    "\n"
    "  # Alert on the arrays (exit status 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN)\n"
    "    tolvamon status -x\n"
    "\n"
    "  # Wait for the rebuild after replacing a drive\n"
    "    tolvamon wait --for rebuild\n"
    "\n"
    "  # Follow the events as they come\n"
    "    tolvamon events --follow\n"
    "\n"
    "  # Metrics for node_exporter's textfile collector\n"
    "    tolvamon metrics --output /var/lib/prometheus/node-exporter/tolva.prom\n"
    "\n"
    "Calls to the daemon have short deadlines: a stopped or hung daemon is reported within\n"
    "seconds. Wrong arguments and an unreachable daemon end with exit status 3 (UNKNOWN).";

// A usage error, as monitoring plugins report one: "TOLVA UNKNOWN - <message>" on standard
// output, where the monitoring system reads the verdict, the command's usage on standard error,
// exit status 3.
base::MaybeError UsageError(cli::Command& cmd, const std::string& message) {
  cmd.out() << "TOLVA UNKNOWN - " << message << "\n";
  cmd.out().flush();
  cmd.err() << "Error: " << message << "\n";
  cmd.PrintUsage();
  return ExitWith(kExitUnknown);
}

// Every command but completion takes no positional argument.
base::MaybeError RefuseArguments(cli::Command& cmd, const cli::Args& args) {
  if (args.empty()) return std::nullopt;
  return base::Error::Plain("unknown argument \"" + args[0] + "\" for \"" + cmd.CommandPath() +
                            "\"");
}

// The policy of tolvamon's runner: each command asks the daemon itself, within its own deadlines,
// and writes its own report in the format asked for; what is left is the exit status. A refused
// check (an error without a status code) becomes a usage error in Execute.
constexpr run::Policy kPolicy = {
    .precondition = nullptr,
    .report = [](run::Context&, const tvoutput::Outcome& o) { return o.error(); },
};

std::unique_ptr<cli::Command> CommandOf(std::unique_ptr<run::Action> action, run::Context& ctx) {
  auto cmd = run::ActionCommand(std::move(action), kPolicy, ctx);
  if (!cmd->args_validator) cmd->args_validator = RefuseArguments;
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCommand(run::Context& ctx) {
  auto root = std::make_unique<cli::Command>();
  // Reports, events and metrics go out through the data stream, which keeps the first write error
  // for the exit.
  root->SetOut(&ctx.out());
  root->use = "tolvamon";
  root->short_help = "Watch Vantorix NVMe RAID arrays";
  root->long_help = kRootLongHelp;
  auto& pflags = root->PersistentFlags();
  cli::Flag& format =
      pflags.String("format", 0, "default", "output format <default|json>", &ctx.settings().format);
  CompleteWith(format, {"default", "json"});
  pflags.Int32("daemon-port", 0, 50056, "TOLVA Daemon Port", &ctx.settings().daemon_port);
  pflags.Bool("version", 'V', false, "print tolvamon's version and end", &ctx.settings().version);

  root->persistent_pre_run = [&ctx](cli::Command& cmd, const cli::Args&) -> base::MaybeError {
    // Asked for before anything else runs: --version ends the run.
    if (ctx.settings().version) {
      cmd.out() << "tolvamon " << TOLVA_BUILD_VERSION << "\n";
      // Status 0 with a code: the command itself does not run.
      return base::Error::Status(0, "");
    }
    if (ctx.api().SetPort(ctx.settings().daemon_port)) {
      return UsageError(cmd, "Invalid TOLVA daemon port");
    }
    const std::string& format = ctx.settings().format;
    if (format != "default" && format != "json") {
      return UsageError(cmd, "output format '" + format + "' not supported");
    }
    return std::nullopt;
  };
  root->persistent_post_run = [&ctx](cli::Command&, const cli::Args&) -> base::MaybeError {
    ctx.api().Close();
    return std::nullopt;
  };
  root->run = [](cli::Command& cmd, const cli::Args& args) -> base::MaybeError {
    if (!args.empty()) {
      return UsageError(cmd, "unknown command \"" + args[0] + "\" for \"tolvamon\"");
    }
    cmd.PrintHelp();
    return std::nullopt;
  };
  root->flag_error_hook = [](cli::Command& cmd, const cli::FlagError& err) -> base::Error {
    return *UsageError(cmd, err.text);
  };
  root->args_validator = cli::ArbitraryArgs();

  for (auto make : {NewStatusCommand, NewWaitCommand, NewMetricsCommand, NewEventsCommand,
                    NewCompletionCommand}) {
    root->AddCommand(CommandOf(make(), ctx));
  }
  // Flags and commands complete from the tree; nothing asks the daemon.
  cli::AddCompletionRequestCommand(*root);
  return root;
}

int Execute(run::Context& ctx, cli::Command& root, const std::vector<std::string>& argv) {
  cli::Args args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  cli::ExecuteResult result = cli::Execute(root, args);
  cli::Command& cmd = result.command ? *result.command : root;
  int code = 0;
  if (result.error && result.error->has_code()) {
    code = static_cast<int>(result.error->code());
  } else if (result.error) {
    UsageError(cmd, result.error->message());
    code = kExitUnknown;
  }
  // A report that did not arrive is no verdict: the state is unknown to whoever reads it. A reader
  // that left early (a closed pipe) is no failure.
  if (auto err = ctx.out().Finish()) {
    cmd.err() << "tolvamon: " << err->message() << "\n";
    code = kExitUnknown;
  }
  return code;
}

}  // namespace tolvamon
