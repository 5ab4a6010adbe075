/*
 * Builds the `tolvactl` command tree and runs one command line through it. A table of verbs is
 * turned into commands whose nouns are created on demand, and the global flags write into the run
 * context's settings, which the hooks read once parsing is done. CheckFirstArg looks at the first
 * word against the finished tree, while Execute runs the line and turns its error into the exit
 * code. Output goes through the context's stream and has to be finished at the end, since a write
 * failure there also decides the exit code.
 */
#include "tolvactl/root.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "cli/completion_scripts.h"
#include "os/data_stream.h"
#include "run/runner.h"
#include "subcmd/nouns.h"
#include "tolvactl/runner.h"
#include "tvlog/tvlog.h"
#include "tvoutput/outcome.h"
#include "tvoutput/result.h"
#include "tvoutput/status_error.h"

namespace tolvactl {

#ifndef TOLVA_BUILD_MODE
// Used when the build does not define the mode. The value "debug" turns on debug logging in the
// root's pre-run hook, whatever the verbosity flag says.
#define TOLVA_BUILD_MODE "release"
#endif
const char* const BuildMode = TOLVA_BUILD_MODE;

namespace {

using namespace subcmd;

// One verb of the command line: its words and help, whether its nouns need the daemon (its ping
// and the output format are checked before a noun's own checks), and its nouns. A verb without
// nouns runs itself.
struct Verb {
  // The table fills this struct with designated initialisers, which C++ requires in declaration
  // order, so moving a field here means reordering the entries that name it.
  const char* use;
  std::vector<std::string> aliases = {};
  const char* short_help;
  const char* long_help = "";
  const char* example = "";
  // On by default, so a new verb gets the daemon and format checks unless its entry opts out.
  bool needs_daemon = true;
  std::vector<NounMaker> nouns = {};
  // When set, VerbCommand builds the verb from this alone and ignores `nouns`.
  NounMaker self = nullptr;
};

// The verbs in the order of the tree (help lists them by name).
std::vector<Verb> Verbs() {
  // The entries for version, completion and restore switch needs_daemon off; the others keep the
  // default. Names and aliases share one namespace on the command line, so a new alias must not
  // collide with another verb's name or alias.
  return {
      {.use = "create",
       .aliases = {"c", "cre", "crt"},
       .short_help = "Create a RAID component",
       .long_help = "Create a RAID component.",
       .example =
           "  # Create a physical drive from nqn.2022-06.com.vantorix.example:nvm-subsys-sn-0001.\n"
           "    tolvactl create physical_drive "
           "nqn.2022-06.com.vantorix.example:nvm-subsys-sn-0001\n"
           "\n"
           "  # Create a RAID0 drive group of PD0 and PD1.\n"
           "    tolvactl create drive_group RAID0 0 1\n"
           "\n"
           "  # Create a 10GB virtual drive from DG0.\n"
           "    tolvactl create virtual_drive 0 10G",
       .nouns = {NewCreatePhysicalDrive, NewCreateDriveGroup, NewCreateVirtualDrive}},
      {.use = "icreate",
       .aliases = {"ic", "icre", "icrt"},
       .short_help = "Create a RAID component in interactive mode",
       .long_help = "Create a RAID component in interactive mode.",
       .example = "  # Create physical drive\n"
                  "    tolvactl icreate physical_drive\n"
                  "\n"
                  "  # Create a drive group.\n"
                  "    tolvactl icreate drive_group\n"
                  "\n"
                  "  # Create a virtual drive.\n"
                  "    tolvactl icreate virtual_drive",
       .nouns = {NewICreatePhysicalDrive, NewICreateDriveGroup, NewICreateVirtualDrive}},
      {.use = "list",
       .aliases = {"l", "ls"},
       .short_help = "List RAID component",
       .long_help = "List RAID components.",
       .example = "  # List all NVMe drives that can be created as PD.\n"
                  "    tolvactl list nvme_drive\n"
                  "\n"
                  "  # List all physical drives.\n"
                  "    tolvactl list physical_drive\n"
                  "\n"
                  "  # List all drive groups.\n"
                  "    tolvactl list drive_group\n"
                  "\n"
                  "  # List all virtual drives.\n"
                  "    tolvactl list virtual_drive\n"
                  "\n"
                  "  # List all event.\n"
                  "    tolvactl list event",
       .nouns = {NewListNVMeDrive, NewListDriveGroup, NewListVirtualDrive, NewListPhysicalDrive,
                 NewListEvent}},
      {.use = "version",
       .short_help = "Print the client version information",
       .long_help = "Print the client version information for the current context.",
       .needs_daemon = false,
       .self = NewVersion},
      {.use = "describe",
       .aliases = {"desc"},
       .short_help = "Show details of a RAID component",
       .long_help = "Show details of a RAID component",
       .example = "  # Show details of DG0 information\n"
                  "    tolvactl describe drive_group 0\n"
                  "\n"
                  "  # Show details of PD0 information.\n"
                  "    tolvactl describe physical_drive 0\n"
                  "\n"
                  "  # Show details LED config information.\n"
                  "    tolvactl describe config led\n"
                  "\n"
                  "  # Show detail information of VD1 from DG0\n"
                  "    tolvactl describe virtual_drive 0 1\n"
                  "\n"
                  "  # Show CC configs and status\n"
                  "    tolvactl describe consistency_check",
       .nouns = {NewDescribeDriveGroup, NewDescribeVirtualDrive, NewDescribePhysicalDrive,
                 NewDescribeConsistencyCheck, NewDescribeConfig}},
      {.use = "delete",
       .aliases = {"d", "del"},
       .short_help = "Delete TOLVA component",
       .long_help = "Delete RAID component.",
       .example = "  # Delete a physical drive.\n"
                  "    tolvactl delete physical_drive <PD_ID>\n"
                  "\n"
                  "  # Delete a drive group.\n"
                  "    tolvactl delete drive_group <DG_ID>\n"
                  "\n"
                  "  # Delete a virtual drive.\n"
                  "    tolvactl delete virtual_drive <DG_ID> <VD_ID>...\n"
                  "\n"
                  "  # Delete LED config\n"
                  "    tolvactl delete config led\n"
                  "\n"
                  "  # Delete Event\n"
                  "    tolvactl delete event [flags]",
       .nouns = {NewDeleteDriveGroup, NewDeleteVirtualDrive, NewDeletePhysicalDrive, NewDeleteEvent,
                 NewDeleteConfig}},
      {.use = "edit",
       .aliases = {"e"},
       .short_help = "Edit a TOLVA component settings",
       .long_help = "Edit a TOLVA component setting.",
       .example = "  # Adjust DG0 rebuild speed to high (value options: [low|normal|high])\n"
                  "    tolvactl edit dg 0 rebuild_speed high\n"
                  "\n"
                  "  # Manually mark PD0 state to offline\n"
                  "    tolvactl edit pd 0 marker offline\n"
                  "\n"
                  "  # Manually mark PD0 a bad drive\n"
                  "    tolvactl edit pd 0 marker bad\n"
                  "\n"
                  "  # Set PD0 as a global hostspare\n"
                  "    tolvactl edit pd 0 hotspare global\n"
                  "\n"
                  "  # Set PD0 as the hotspare for DG0 and DG1\n"
                  "    tolvactl edit pd 0 hotspare 0,1\n"
                  "\n"
                  "  # Import LED config\n"
                  "    tolvactl edit config led led.yaml",
       .nouns = {NewEditPhysicalDrive, NewEditDriveGroup, NewEditConfig}},
      {.use = "replace",
       .aliases = {"rep"},
       .short_help = "Replace a RAID component",
       .long_help = "Replace RAID component.",
       .example = "  # Replace a physical drive.\n"
                  "    tolvactl replace physical_drive <OLD_PD_ID> <NEW_DEV_[NQN|WWID|PATH]>\n",
       .nouns = {NewReplacePhysicalDrive}},
      {.use = "completion",
       .short_help = "Generate completion script",
       .needs_daemon = false,
       .self = NewCompletion},
      {.use = "update",
       .aliases = {"u", "up"},
       .short_help = "Update system config",
       .long_help = "Update system config",
       .example = "  # Update systemd mount point dependency\n"
                  "    tolvactl update mount_dependency\n",
       .nouns = {NewUpdateMountDependency}},
      // Restoring needs the daemon stopped, which the noun checks itself.
      {.use = "restore",
       .aliases = {"re"},
       .short_help = "Restore a RAID component",
       .long_help = "Restore a RAID component",
       .example = "  # Scan all NVMe and SCSI drives and restore latest tolva config\n"
                  "    tolvactl restore config\n",
       .needs_daemon = false,
       .nouns = {NewRestoreConfig}},
      {.use = "set",
       .short_help = "Set the config value of a component",
       .long_help = "Set the config value of a component.",
       .example = "\n"
                  "  # Set the schedule_mode of consistency check to daily starting from "
                  "2022/05/05 12:00\n"
                  "    tolvactl set consistency_check schedule_mode daily 2022/05/05 12",
       .nouns = {NewSetConsistencyCheck}},
      {.use = "start",
       .short_help = "Start a task of a component",
       .long_help = "Start a task of a component.",
       .example = "\n"
                  "  # Start a manual consistency check\n"
                  "    tolvactl start consistency_check manual_task",
       .nouns = {NewStartConsistencyCheck}},
      {.use = "stop",
       .short_help = "Stop the current task of a component",
       .long_help = "Stop the current task of a component.",
       .example = "\n"
                  "  # Stop the current consistency check task\n"
                  "    tolvactl stop consistency_check current_task",
       .nouns = {NewStopConsistencyCheck}},
  };
}

// Part of the command tree from which the bare help text is generated at build time, so a change
// here reaches that text only through a rebuild.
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

// Joins the words with single spaces and no quoting, so an argument that itself contains a space
// can't be told from two arguments in the log. A bare run gives just the program path, the same
// line EarlyBareRun logs.
std::string Join(const std::vector<std::string>& argv) {
  std::string s;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) s += ' ';
    s += argv[i];
  }
  return s;
}

// A parse failure of the flags, reported by the runner's report and turned into a syntax error.
base::Error FlagParseError(cli::Command& cmd, const cli::FlagError& ferr, const run::Context& ctx) {
  std::string text = ferr.text;
  // For a bad integer the detail after the first colon is dropped when the text names one of the
  // command's flags. With a flag `count`, "bad value for count: not a number" becomes "bad value
  // for count". Once cut, the text has no colon left, so a further match in the loop changes
  // nothing.
  if (ferr.bad_integer) {
    for (const auto& flag : cmd.Flags().all()) {
      if (text.find(flag->name()) != std::string::npos) text = text.substr(0, text.find(':'));
    }
  }
  // The report shows the plain text, while the returned error carries the syntax error code, by
  // which Execute prints the usage and picks the exit code.
  Report(cmd, tvoutput::Outcome(base::Error::Plain(text)), ctx.settings().format, ctx.data());
  return base::Error::Status(tvoutput::kSyntaxErrorCode, text);
}

// Makes the command for one table entry, in one of two ways: a verb with `self` becomes a runnable
// action, and any other becomes a parent whose nouns are added later. The command's callbacks keep
// a reference to ctx, which therefore has to outlive the tree.
std::unique_ptr<cli::Command> VerbCommand(const Verb& verb, run::Context& ctx) {
  std::unique_ptr<cli::Command> cmd;
  // One policy serves the whole verb: its nouns all get the same daemon requirement.
  run::Policy policy = NounPolicy(verb.needs_daemon);
  if (verb.self) {
    // The table's `use` is not applied on this path; the action names itself in its Define, so the
    // two have to be kept the same.
    cmd = run::ActionCommand(verb.self(), policy, ctx);
  } else {
    cmd = std::make_unique<cli::Command>();
    cmd->use = verb.use;
    // The nouns are made when the verb's branch is first looked at.
    cmd->add_children = [nouns = verb.nouns, policy, &ctx](cli::Command& self) {
      // The noun list was captured by value because the table is a temporary that is gone by the
      // time this runs. The context is captured by reference.
      for (NounMaker make : nouns) self.AddCommand(run::ActionCommand(make(), policy, ctx));
    };
  }
  // Aliases and short help are taken from the table even for a verb that runs itself, replacing
  // what its action set.
  cmd->aliases = verb.aliases;
  cmd->short_help = verb.short_help;
  // An empty text in the table leaves the command's own long help or example standing.
  if (*verb.long_help) cmd->long_help = verb.long_help;
  if (*verb.example) cmd->example = verb.example;
  return cmd;
}

}  // namespace

// Wires flags, hooks and verbs to ctx. The flags hold pointers into its settings and the hooks
// hold references to it, so ctx must outlive the returned command. argv is needed only during the
// call, since the line to be logged is joined into a string of its own.
std::unique_ptr<cli::Command> NewRootCommand(run::Context& ctx,
                                             const std::vector<std::string>& argv) {
  auto root = std::make_unique<cli::Command>();
  run::Settings& settings = ctx.settings();

  root->use = "tolvactl";
  root->long_help = kRootLongHelp;
  // Command output goes to the context's stream, the one FinishOutput later finishes and checks.
  root->SetOut(&ctx.out());
  auto& pflags = root->PersistentFlags();
  pflags.Bool("verbosity", 0, false, "output verbosity", &settings.verbosity);
  pflags.String("format", 0, "default", "output format <default|json>", &settings.format);
  pflags.Int32("daemon-port", 0, 50056, "TOLVA Daemon Port", &settings.daemon_port);

  // Runs after the flags are parsed, so the verbosity and the port are the ones typed. The log
  // level is set before the command line is logged, and the port before a command makes its first
  // call.
  root->persistent_pre_run = [&ctx, command_line = Join(argv)](
                                 cli::Command& cmd, const cli::Args&) -> base::MaybeError {
    // The mode is compared as a std::string, because comparing the two character pointers would
    // not compare their text.
    bool debug = ctx.settings().verbosity || std::string(BuildMode) == "debug";
    tvlog::FileLogLvl.Set(debug ? tvlog::Level::kDebug : tvlog::Level::kInfo);
    tvlog::FileInfof("%s", command_line.c_str());
    // A true result means the port was refused. No command can reach the daemon then, so the
    // program ends here with exit code 1 and does not return an error.
    if (ctx.api().SetPort(ctx.settings().daemon_port)) {
      tvoutput::PrintGeneralError(cmd, "Invalid TOLVA daemon port");
      // std::exit does not unwind the stack, so locals of the callers are not destroyed; the
      // output is finished explicitly before it.
      ctx.out().Finish();
      std::exit(1);
    }
    return std::nullopt;
  };
  root->persistent_post_run = [&ctx](cli::Command&, const cli::Args&) -> base::MaybeError {
    ctx.api().Close();
    return std::nullopt;
  };
  root->run = [](cli::Command& cmd, const cli::Args& args) -> base::MaybeError {
    // With words left over nothing is printed and the run succeeds; refusing an unknown verb is
    // the work of CheckFirstArg. The help for a bare run has a twin in EarlyBareRun, which follows
    // the same steps, so a change to one has to be made in the other.
    if (args.empty()) cmd.PrintHelp();
    return std::nullopt;
  };
  // Called for flags that fail to parse, which happens before a command's own checks, so the hook
  // has to do the reporting itself.
  root->flag_error_hook = [&ctx](cli::Command& cmd, const cli::FlagError& err) {
    return FlagParseError(cmd, err, ctx);
  };

  // The table lives only for this loop; what a command needs later is copied into it by
  // VerbCommand.
  for (const Verb& verb : Verbs()) root->AddCommand(VerbCommand(verb, ctx));
  // Live candidates come from the daemon at the port typed on the line being completed, within a
  // second for the dial and the calls together.
  cli::AddCompletionRequestCommand(*root, [&ctx](cli::Command&) {
    ctx.api().SetPort(ctx.settings().daemon_port);
    ctx.api().LimitCallsTo(kCompletionBudget);
  });
  return root;
}

// Tells whether the first word after the program name can start a command, and prints an error
// with the usage if not. It needs the complete tree, so it has to come after NewRootCommand. A
// line without words passes, as the root then prints its help. Just the first word is looked at:
// `tolvactl --format json list pd` is refused because "--format" is no verb, while `tolvactl list
// pd --format json` passes.
bool CheckFirstArg(cli::Command& root, const std::vector<std::string>& argv) {
  if (argv.size() <= 1) return true;
  const std::string& first = argv[1];
  for (const auto& verb : root.commands()) {
    // Hidden commands are not accepted by name here; the completion request is let through by its
    // own test below.
    if (verb->hidden) continue;
    if (verb->Name() == first || verb->HasAlias(first)) return true;
  }
  // The shells' completion scripts ask the program for live candidates through this command.
  if (cli::IsCompletionRequestCommand(first)) return true;
  root.out() << "Unknown command " << first << "\n";
  // Flushed before the usage is printed so that the error line comes first.
  root.out().flush();
  root.PrintUsage();
  return false;
}

// Runs the command line and returns the process exit code: 0 on success, otherwise the code taken
// from the command's error. The output is finished on both paths.
int Execute(run::Context& ctx, cli::Command& root, const std::vector<std::string>& argv) {
  // Drops the program name; an empty argv has none, so nothing is skipped and begin() is not moved
  // past the end.
  cli::Args args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  cli::ExecuteResult result = cli::Execute(root, args);
  if (!result.error) return FinishOutput(ctx, *result.command);
  auto [code, message] = tvoutput::ExtractCodeMessage(result.error);
  // Only syntax errors bring the usage, printed by the command that failed so that it shows that
  // command's own form. It must come before FinishOutput, which ends the output.
  if (code == tvoutput::kSyntaxErrorCode) result.command->PrintUsage();
  // The result is left aside on purpose: a write failure is still reported, but the command's own
  // error decides the exit code.
  FinishOutput(ctx, *result.command);
  return static_cast<int>(code);
}

// Finishes the output and returns 0 if all of it was written. Otherwise, even after a command that
// succeeded, the failure becomes the exit code, so a script does not take cut-off output for a
// complete one.
int FinishOutput(run::Context& ctx, cli::Command& cmd) {
  base::MaybeError written = ctx.out().Finish();
  if (!written) return 0;
  // The report goes to the error stream, since the output stream is the one that has just failed.
  cmd.err() << tvoutput::StatusLine(tvoutput::MakeCommandResult(cmd, written));
  return static_cast<int>(tvoutput::kNoStatusCode);
}

}  // namespace tolvactl
