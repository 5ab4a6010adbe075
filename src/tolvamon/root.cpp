#include "tolvamon/root.h"

#include <iostream>

#include "cli/completion_scripts.h"
#include "cli/config.h"
#include "os/data_stream.h"
#include "tolva_build_version.h"
#include "tolvamon/commands.h"
#include "tolvamon/level.h"
#include "tolvamon/run.h"
#include "tvapi/client.h"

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

struct GlobalOptions {
  int32_t daemon_port = 50056;
  std::string format = "default";
  bool version = false;
};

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

}  // namespace

std::unique_ptr<cli::Command> NewRootCommand() {
  auto root = std::make_unique<cli::Command>();
  auto opts = std::make_shared<GlobalOptions>();
  // Reports, events and metrics go out through the data stream, which keeps the first write error
  // for the exit.
  root->SetOut(&os::DataStream::StandardOutput());
  root->use = "tolvamon";
  root->short_help = "Watch Vantorix NVMe RAID arrays";
  root->long_help = kRootLongHelp;
  auto& pflags = root->PersistentFlags();
  cli::Flag& format =
      pflags.String("format", 0, "default", "output format <default|json>", &opts->format);
  cli::BindFlag("format", &format);
  CompleteWith(format, {"default", "json"});
  pflags.Int32("daemon-port", 0, 50056, "TOLVA Daemon Port", &opts->daemon_port);
  pflags.Bool("version", 'V', false, "print tolvamon's version and end", &opts->version);

  root->persistent_pre_run = [opts](cli::Command& cmd, const cli::Args&) -> base::MaybeError {
    if (opts->version) {
      cmd.out() << "tolvamon " << TOLVA_BUILD_VERSION << "\n";
      // Status 0 with a code: the command itself does not run.
      return base::Error::Status(0, "");
    }
    if (tvapi::SetPort(opts->daemon_port)) return UsageError(cmd, "Invalid TOLVA daemon port");
    if (opts->format != "default" && opts->format != "json") {
      return UsageError(cmd, "output format '" + opts->format + "' not supported");
    }
    return std::nullopt;
  };
  root->persistent_post_run = [](cli::Command&, const cli::Args&) -> base::MaybeError {
    tvapi::CloseConnection();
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

  root->AddCommand(NewStatusCmd());
  root->AddCommand(NewWaitCmd());
  root->AddCommand(NewMetricsCmd());
  root->AddCommand(NewEventsCmd());
  root->AddCommand(NewCompletionCmd());
  // Flags and commands complete from the tree; nothing asks the daemon.
  cli::AddCompletionRequestCommand(*root);
  return root;
}

int Execute(cli::Command& root, const std::vector<std::string>& argv) {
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
  if (auto err = os::DataStream::StandardOutput().Finish()) {
    cmd.err() << "tolvamon: " << err->message() << "\n";
    code = kExitUnknown;
  }
  return code;
}

}  // namespace tolvamon
