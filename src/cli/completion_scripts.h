// Shell completion for a command tree: the hidden request command that the shells call at
// completion time, and the Bash, Zsh and fish scripts that call it.
//
// The request protocol: `prog __complete -- <words...> <word being completed>` (the last word may
// be empty) writes one candidate per line, each optionally followed by a tab and a description,
// then a last line ":<directive>" where the directive is the sum of the CompletionDirective bits.
// `__completeNoDesc` does the same without descriptions. The leading "--" keeps the words away
// from the flag parser of the request command itself; it may be left out when no word looks like
// a flag.
#pragma once

#include <iosfwd>
#include <string>

#include "cli/command.h"
#include "cli/completion.h"

namespace cli {

inline constexpr char kCompleteCmdName[] = "__complete";
inline constexpr char kCompleteNoDescCmdName[] = "__completeNoDesc";

// Adds the hidden commands __complete and __completeNoDesc to `root`. They run none of the hooks
// of the tree (the root's persistent hooks included) and always succeed.
// Called with the command named by the words being completed, once their flags are parsed, before
// any completion function runs (for example to apply a connection setting typed on the line).
using CompletionPrepare = std::function<void(Command& cmd)>;

void AddCompletionRequestCommand(Command& root, CompletionPrepare prepare = nullptr);

// True when `name` is the name of one of the request commands.
bool IsCompletionRequestCommand(const std::string& name);

// The candidates for the command line `words` (program name excluded); the last word is the one
// being completed. Candidates carry their descriptions after a tab. Runs no hook of the tree; a
// completion function that throws yields kCompError and its message in *error.
//
// - A word starting with "-" (and no "=") is a flag name: the "--name" form of every visible flag
//   of the command (local first, then inherited), and the "-x" form when the word is "-" or
//   exactly "-x". Flags already given are left out, except lists that may repeat.
//   Directive kCompNoFileComp.
// - After a flag that takes a value, or in "--name=" / "-x=": the flag's completion function with
//   the part after "=" as the word; without a function, kCompDefault (files).
// - Otherwise: the available subcommand names (with their short help) while no positional argument
//   has been given, kCompNoFileComp; then `valid_args` (for the first positional argument only,
//   kCompNoFileComp), or else the `valid_args_function` result, whose directive is kept.
// - After "--" every word is positional: no flag names and no flag values are completed.
// - When -h/--help has been given nothing is offered (kCompNoFileComp).
Completion ComputeCompletions(Command& root, const Args& words, std::string* error = nullptr,
                              const CompletionPrepare& prepare = nullptr);

// The names of the bits of a directive, joined by ", " ("Default" for none).
std::string DirectiveNames(int directive);

// Completion scripts for the program named by root.Name(). Each calls the program's request
// command at completion time and honours the directives.
void GenBashCompletion(Command& root, std::ostream& os);
void GenZshCompletion(Command& root, std::ostream& os);
void GenFishCompletion(Command& root, std::ostream& os, bool include_descriptions);

}  // namespace cli
