// A generic tree of commands: each node has a use line, aliases, help texts, examples, typed flags,
// hooks and completion data. It knows nothing of what the commands do.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/completion.h"
#include "cli/flag.h"

namespace cli {

class Command;

using Args = std::vector<std::string>;
using Hook = std::function<base::MaybeError(Command& cmd, const Args& args)>;
using ArgsValidator = std::function<base::MaybeError(Command& cmd, const Args& args)>;

// A failure to parse the flags of a command line.
struct FlagError {
  std::string text;          // the parser's message
  bool bad_integer = false;  // an integer flag got a value that is not an integer
};
using FlagErrorHook = std::function<base::Error(Command& cmd, const FlagError& err)>;

class Command {
 public:
  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Descriptive data.
  std::string use;  // first word is the command's name
  std::vector<std::string> aliases;
  std::string short_help;
  std::string long_help;
  std::string example;
  bool hidden = false;
  bool disable_flags_in_use_line = false;
  // Every word after the command's name is a positional argument, flags and -h included.
  bool disable_flag_parsing = false;

  // Hooks. Of the persistent ones only the nearest (this command first, then its parents) runs.
  Hook persistent_pre_run;
  Hook pre_run;
  Hook run;
  Hook post_run;
  Hook persistent_post_run;
  // Checks the positional arguments before any hook runs.
  ArgsValidator args_validator;
  // Called when the flags fail to parse; the nearest one up the tree is used.
  FlagErrorHook flag_error_hook;

  // Completion of positional arguments: a fixed list of accepted words, or a function.
  std::vector<std::string> valid_args;
  CompletionFunc valid_args_function;

  Command& AddCommand(std::unique_ptr<Command> child);
  // Adds this command's children when they are first looked at (a lookup, a listing, help that
  // lists them), so that a run builds only the branches of the tree it visits.
  std::function<void(Command& self)> add_children;

  std::string Name() const;
  std::string CommandPath() const;
  std::string UseLine() const;
  std::string NameAndAliases() const;
  bool HasAlias(const std::string& name) const;
  bool Runnable() const { return static_cast<bool>(run); }
  bool HasAvailableSubCommands() const;
  bool IsAvailableCommand() const { return !hidden; }

  Command* parent() const { return parent_; }
  Command& Root();
  const std::vector<std::unique_ptr<Command>>& commands() const;
  Command* FindChild(const std::string& name_or_alias) const;

  // Flags defined on this command only, and those it hands down to every descendant.
  FlagSet& Flags() { return flags_; }
  FlagSet& PersistentFlags() { return persistent_flags_; }
  // Every flag that applies to this command: its own, then those inherited from its parents.
  std::vector<Flag*> AllFlags();
  std::vector<const Flag*> LocalFlags();
  std::vector<const Flag*> InheritedFlags();
  Flag* LookupFlag(const std::string& name);
  Flag* LookupShortFlag(char shorthand);
  // Adds the standard -h/--help flag unless the command already has one.
  void EnsureHelpFlag();

  // Output streams; a command without its own uses its parent's, the root standard out and err.
  std::ostream& out() const;
  std::ostream& err() const;
  void SetOut(std::ostream* os) { out_ = os; }
  void SetErr(std::ostream* os) { err_ = os; }

  std::string HelpText();
  std::string UsageText();
  void PrintHelp() { out() << HelpText(); }
  void PrintUsage() { err() << UsageText(); }

 private:
  // Runs add_children once, if set.
  void EnsureChildren() const;

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet flags_;
  FlagSet persistent_flags_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
};

// What running a command line produced: the command that was found (the one that failed when
// there is an error) and the outcome.
struct ExecuteResult {
  Command* command = nullptr;
  base::MaybeError error;
};

// Finds the command named by `args` (the program name excluded), parses its flags and runs it:
// help when asked for or when the command cannot run, otherwise the argument check and the hooks.
ExecuteResult Execute(Command& root, const Args& args);

// Finds the command named by the leading words of `args`; *rest receives the arguments that are
// left once the command names are taken out.
Command* FindCommand(Command& root, const Args& args, Args* rest);

// Parses flags of `cmd` out of `args`; positional arguments go to *positional.
std::optional<FlagError> ParseFlags(Command& cmd, const Args& args, Args* positional);

// True for an argument such as -1 or -8, which stands for a negative number and not for flags.
bool LooksLikeNegativeNumber(const std::string& arg);

// Ready-made argument checks. Their errors carry no status code.
ArgsValidator ExactValidArgs(int n);  // exactly n arguments, each one of valid_args
ArgsValidator ArbitraryArgs();

}  // namespace cli
