// A small program for the shell completion tests: a few verbs and nouns, flags, fixed argument
// words and a candidate function that reads its IDs from the file named by COMPLETE_DEMO_IDS, so
// that a test can change the candidates while a shell is running.
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "cli/command.h"
#include "cli/completion_scripts.h"

namespace {

using base::MaybeError;
using cli::Args;
using cli::Command;
using cli::Completion;

// Gives a command something to run, which makes it runnable without any effect.
MaybeError Nothing(Command&, const Args&) { return std::nullopt; }

// Opens the file again on each request, which is what lets a test change the candidates under a
// running shell. An unset variable or a file that cannot be opened gives no candidates, and the
// directive keeps the shell from offering file names instead.
Completion LiveIds(Command&, const Args& args, const std::string&) {
  // The noun takes one ID, so once a word is complete there is nothing more to offer.
  if (!args.empty()) return Completion{{}, cli::kCompNoFileComp};
  Completion c{{}, cli::kCompNoFileComp};
  const char* path = std::getenv("COMPLETE_DEMO_IDS");
  if (!path) return c;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) c.candidates.push_back(line);
  return c;
}

std::unique_ptr<Command> Noun(const std::string& use, std::vector<std::string> aliases,
                              const std::string& short_help) {
  auto c = std::make_unique<Command>();
  c->use = use;
  c->aliases = std::move(aliases);
  c->short_help = short_help;
  c->run = Nothing;
  return c;
}

// Leaves `run` unset: a verb only groups the nouns added to it.
std::unique_ptr<Command> Verb(const std::string& use, std::vector<std::string> aliases,
                              const std::string& short_help) {
  auto c = std::make_unique<Command>();
  c->use = use;
  c->aliases = std::move(aliases);
  c->short_help = short_help;
  return c;
}

std::unique_ptr<Command> BuildTree() {
  auto root = std::make_unique<Command>();
  root->use = "complete_demo";
  root->short_help = "Completion demo";
  root->run = Nothing;
  // String returns the flag it made, and the candidate function is attached to that.
  root->PersistentFlags()
      .String("format", 0, "default", "output format <default|json>")
      .completion = [](Command&, const Args&, const std::string&) {
    return Completion{{"default", "json"}, cli::kCompNoFileComp};
  };
  root->PersistentFlags().Bool("verbosity", 0, false, "output verbosity");

  auto list = Verb("list", {"ls"}, "List things");
  auto pd = Noun("physical_drive [PD_ID]", {"pd"}, "List physical drives");
  pd->valid_args_function = LiveIds;
  pd->Flags().String("output", 'o', "", "write the listing to a file");
  pd->Flags().Int32("count", 'c', 0, "how many to list");
  list->AddCommand(std::move(pd));
  auto dg = Noun("drive_group", {"dg"}, "List drive groups");
  dg->Flags().String("prefix", 0, "", "name prefix").completion = [](Command&, const Args&,
                                                                     const std::string&) {
    // "vol" is the start of a name still to be typed, so the shell must not put a space after it.
    return Completion{{"vol"}, cli::kCompNoSpace | cli::kCompNoFileComp};
  };
  list->AddCommand(std::move(dg));
  root->AddCommand(std::move(list));

  auto del = Verb("delete", {"del"}, "Delete things");
  auto config = Noun("config <led|sed>", {}, "Delete a configuration");
  config->valid_args = {"led", "sed"};
  del->AddCommand(std::move(config));
  root->AddCommand(std::move(del));

  auto edit = Verb("edit", {}, "Edit things");
  auto file = Noun("file <PATH>", {}, "Edit a file");
  file->Flags().String("config", 0, "", "configuration file").completion = [](Command&, const Args&,
                                                                              const std::string&) {
    // With this directive the candidates are file extensions to filter by, not words to insert.
    return Completion{{"yaml", "yml"}, cli::kCompFilterFileExt};
  };
  file->Flags().String("dir", 0, "", "working folder").completion = [](Command&, const Args&,
                                                                       const std::string&) {
    // No candidates at all: the directive alone asks the shell for folders.
    return Completion{{}, cli::kCompFilterDirs};
  };
  edit->AddCommand(std::move(file));
  root->AddCommand(std::move(edit));

  auto completion = Noun("completion [bash|zsh|fish]", {}, "Generate completion script");
  completion->valid_args = {"bash", "zsh", "fish"};
  // `run` reads args[0] unchecked, so it depends on this validator letting through exactly one of
  // the valid words.
  completion->args_validator = cli::ExactValidArgs(1);
  completion->run = [](Command& cmd, const Args& args) -> MaybeError {
    // The script has to name the program, so it is made from the root and not from this command.
    Command& root = cmd.Root();
    if (args[0] == "bash") cli::GenBashCompletion(root, cmd.out());
    if (args[0] == "zsh") cli::GenZshCompletion(root, cmd.out());
    // True asks for the script that shows descriptions.
    if (args[0] == "fish") cli::GenFishCompletion(root, cmd.out(), true);
    return std::nullopt;
  };
  root->AddCommand(std::move(completion));

  // The generated scripts call the program back through this hidden command; without it they would
  // get no answer.
  cli::AddCompletionRequestCommand(*root);
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  auto root = BuildTree();
  // Leaves out argv[0], the program's name.
  cli::ExecuteResult r = cli::Execute(*root, Args(argv + 1, argv + argc));
  if (r.error) {
    std::cerr << r.error->message() << "\n";
    // Any error ends the program with 2, its message on the error stream.
    return 2;
  }
  return 0;
}
