#include "tolvactl/root.h"

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "cli/completion_scripts.h"
#include "cli/config.h"
#include "subcmd/completion/completion.h"
#include "subcmd/create/create.h"
#include "subcmd/delete/delete.h"
#include "subcmd/describe/describe.h"
#include "subcmd/edit/edit.h"
#include "subcmd/icreate/icreate.h"
#include "subcmd/list/list.h"
#include "subcmd/replace/replace.h"
#include "subcmd/restore/restore.h"
#include "subcmd/set/set.h"
#include "subcmd/start/start.h"
#include "subcmd/stop/stop.h"
#include "subcmd/update/update.h"
#include "subcmd/version/version.h"
#include "tvapi/client.h"
#include "tvlog/tvlog.h"
#include "tvoutput/result.h"
#include "tvoutput/status_error.h"

namespace tolvactl {

#ifndef TOLVA_BUILD_MODE
#define TOLVA_BUILD_MODE "release"
#endif
const char* const BuildMode = TOLVA_BUILD_MODE;

namespace {

constexpr const char* kRootLongHelp =
    "Welcome to Vantorix Management Tool\n"
    "Example of creating a RAID5 virtual drive from 3 NVMe drive:\n"
    "\n"
    "  # Create physical drives from each NVMe drive:\n"
    "    tolvactl icreate pd\n"
    "\n"
    "  # Create a RAID5 drive group:\n"
    "    tolvactl create dg RAID5 0-2\n"
    "\n"
    "  # Create virtual drive on drive group:\n"
    "    tolvactl create vd 0\n"
    "\n"
    "  # List virtual drive information to find the corresponding device path:\n"
    "    tolvactl list vd\n";

// How long shell completion may wait for the daemon's candidates, dial included.
constexpr std::chrono::milliseconds kCompletionBudget{1000};

// Process-wide values of one run, set while flags are parsed.
struct GlobalOptions {
  bool verbosity = false;
  std::string format = "default";
  int32_t daemon_port = 50056;
  std::string command_line;
};

std::string Join(const std::vector<std::string>& argv) {
  std::string s;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) s += ' ';
    s += argv[i];
  }
  return s;
}

}  // namespace

cli::Error FlagParseError(cli::Command& cmd, const cli::FlagError& ferr) {
  std::string text = ferr.text;
  if (ferr.bad_integer) {
    for (const auto& flag : cmd.Flags().all()) {
      if (text.find(flag->name()) != std::string::npos) text = text.substr(0, text.find(':'));
    }
  }
  tvoutput::OutputCommandResult(cmd, cli::Error::Plain(text));
  return cli::Error::Status(tvoutput::kSyntaxErrorCode, text);
}

std::unique_ptr<cli::Command> NewRootCommand(const std::vector<std::string>& argv) {
  auto root = std::make_unique<cli::Command>();
  auto opts = std::make_shared<GlobalOptions>();
  opts->command_line = Join(argv);

  root->use = "tolvactl";
  root->long_help = kRootLongHelp;
  auto& pflags = root->PersistentFlags();
  pflags.Bool("verbosity", 0, false, "output verbosity", &opts->verbosity);
  cli::BindFlag("format", &pflags.String("format", 0, "default", "output format <default|json>",
                                         &opts->format));
  pflags.Int32("daemon-port", 0, 50056, "TOLVA Daemon Port", &opts->daemon_port);

  root->persistent_pre_run = [opts](cli::Command& cmd, const cli::Args&) -> cli::MaybeError {
    bool debug = opts->verbosity || std::string(BuildMode) == "debug";
    tvlog::FileLogLvl.Set(debug ? tvlog::Level::kDebug : tvlog::Level::kInfo);
    tvlog::FileInfof("%s", opts->command_line.c_str());
    if (tvapi::SetPort(opts->daemon_port)) {
      tvoutput::PrintGeneralError(cmd, "Invalid TOLVA daemon port");
      std::cout.flush();
      std::exit(1);
    }
    return std::nullopt;
  };
  root->persistent_post_run = [](cli::Command&, const cli::Args&) -> cli::MaybeError {
    tvapi::CloseConnection();
    return std::nullopt;
  };
  root->run = [](cli::Command& cmd, const cli::Args& args) -> cli::MaybeError {
    if (args.empty()) cmd.PrintHelp();
    return std::nullopt;
  };
  root->flag_error_hook = FlagParseError;

  root->AddCommand(subcmd::NewCreateCommand());
  root->AddCommand(subcmd::NewICreateCommand());
  root->AddCommand(subcmd::NewListCommand());
  root->AddCommand(subcmd::NewVersionCommand());
  root->AddCommand(subcmd::NewDescribeCommand());
  root->AddCommand(subcmd::NewDeleteCommand());
  root->AddCommand(subcmd::NewEditCommand());
  root->AddCommand(subcmd::NewReplaceCommand());
  root->AddCommand(subcmd::NewCompletionCommand());
  root->AddCommand(subcmd::NewUpdateCommand());
  root->AddCommand(subcmd::NewRestoreCommand());
  root->AddCommand(subcmd::NewSetCommand());
  root->AddCommand(subcmd::NewStartCommand());
  root->AddCommand(subcmd::NewStopCommand());
  // Live candidates come from the daemon at the port typed on the line being completed, within a
  // second for the dial and the calls together.
  cli::AddCompletionRequestCommand(*root, [opts](cli::Command&) {
    tvapi::SetPort(opts->daemon_port);
    tvapi::LimitCallsTo(kCompletionBudget);
  });
  return root;
}

bool CheckFirstArg(cli::Command& root, const std::vector<std::string>& argv) {
  if (argv.size() <= 1) return true;
  const std::string& first = argv[1];
  for (const auto& verb : root.commands()) {
    if (verb->hidden) continue;
    if (verb->Name() == first || verb->HasAlias(first)) return true;
  }
  // The shells' completion scripts ask the program for live candidates through this command.
  if (cli::IsCompletionRequestCommand(first)) return true;
  root.out() << "Unknown command " << first << "\n";
  root.out().flush();
  root.PrintUsage();
  return false;
}

int Execute(cli::Command& root, const std::vector<std::string>& argv) {
  cli::Args args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  cli::ExecuteResult result = cli::Execute(root, args);
  if (!result.error) return 0;
  auto [code, message] = tvoutput::ExtractCodeMessage(result.error);
  if (code == tvoutput::kSyntaxErrorCode) result.command->PrintUsage();
  return static_cast<int>(code);
}

}  // namespace tolvactl
