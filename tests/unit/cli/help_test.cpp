// The help and usage layout.
#include <gtest/gtest.h>

#include "cli/command.h"
#include "cli/examples.h"

namespace cli {
namespace {

// Builds a tree whose commands differ in what help must show: a root that both runs and has
// children, a verb with children but no run callback, a runnable noun, a hidden command, and a
// bare verb. The returned root owns all of them, so pointers from FindChild are good only while it
// lives.
std::unique_ptr<Command> MakeTree() {
  auto root = std::make_unique<Command>();
  root->use = "tool";
  // The blank tail is deliberate: the expected help has one empty line between "Second line" and
  // "Usage:", so trailing whitespace must be trimmed.
  root->long_help = "Welcome\nSecond line\n\n  \n";
  root->run = [](Command&, const Args&) -> base::MaybeError { return std::nullopt; };
  root->PersistentFlags().Bool("verbosity", 0, false, "output verbosity");
  root->PersistentFlags().String("format", 0, "default", "output format <default|json>");
  root->PersistentFlags().Int32("daemon-port", 0, 50056, "TOLVA Daemon Port");

  auto list = std::make_unique<Command>();
  list->use = "list";
  list->aliases = {"l", "ls"};
  list->short_help = "List things";
  list->long_help = "List things.";
  list->example = FormatExamples({{"List all.", "tool list physical_drive"}, {"Two", "tool l x"}});
  auto pd = std::make_unique<Command>();
  // The first word is the name used for lookup and paths; the rest appears only in the usage line.
  pd->use = "physical_drive [PD_ID]";
  pd->aliases = {"pd"};
  pd->short_help = "List physical drives";
  pd->run = [](Command&, const Args&) -> base::MaybeError { return std::nullopt; };
  pd->Flags().Bool("quiet", 'q', false, "no progress");
  pd->Flags().StringList("ids", 0, {"a", "b"}, "IDs");
  pd->Flags().Int32("secret", 0, 0, "hidden one").set_hidden(true);
  auto hidden = std::make_unique<Command>();
  hidden->use = "zz_hidden";
  hidden->hidden = true;
  // Copied before pd is moved into the list below, after which pd is null. Being runnable, this
  // command can be missing from the help only because of its hidden mark.
  hidden->run = pd->run;
  list->AddCommand(std::move(pd));
  list->AddCommand(std::move(hidden));
  auto a = std::make_unique<Command>();
  a->use = "alpha";
  a->short_help = "First verb";
  root->AddCommand(std::move(list));
  // Added after list yet expected before it, so the listing is sorted by name and not by
  // insertion.
  root->AddCommand(std::move(a));
  return root;
}

// The root can run and has children, so it gets both usage lines. Flags are sorted by name with
// the built-in help among them. The longest, "--daemon-port int32", has 19 characters and is
// followed by three spaces, which sets the description column. String defaults are quoted,
// integers are not, and a false bool shows no default.
TEST(Help, RootLayout) {
  auto root = MakeTree();
  EXPECT_EQ(root->HelpText(),
            "Welcome\nSecond line\n"
            "\n"
            "Usage:\n"
            "  tool [flags]\n"
            "  tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  alpha       First verb\n"
            "  list        List things\n"
            "\n"
            "Flags:\n"
            "      --daemon-port int32   TOLVA Daemon Port (default 50056)\n"
            "      --format string       output format <default|json> (default \"default\")\n"
            "  -h, --help                help for tool\n"
            "      --verbosity           output verbosity\n"
            "\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
}

// Without a run callback the "[flags]" usage line is absent. Names are padded to 11 characters
// plus a space, so the 14 characters of physical_drive push the description out instead of
// widening the column. Own and inherited flags are aligned separately, which is why "--help" has a
// narrower gap than the global block.
TEST(Help, VerbLayoutWithAliasesExamplesAndGlobalFlags) {
  auto root = MakeTree();
  EXPECT_EQ(root->FindChild("ls")->HelpText(),
            "List things.\n"
            "\n"
            "Usage:\n"
            "  tool list [command]\n"
            "\n"
            "Aliases:\n"
            "  list, l, ls\n"
            "\n"
            "Examples:\n"
            "  # List all.\n"
            "    tool list physical_drive\n"
            "\n"
            "  # Two\n"
            "    tool l x\n"
            "\n"
            "Available Commands:\n"
            "  physical_drive List physical drives\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for list\n"
            "\n"
            "Global Flags:\n"
            "      --daemon-port int32   TOLVA Daemon Port (default 50056)\n"
            "      --format string       output format <default|json> (default \"default\")\n"
            "      --verbosity           output verbosity\n"
            "\n"
            "Use \"tool list [command] --help\" for more information about a command.\n");
}

// The flag named secret must be absent from the list. A noun has no children, so the closing "Use
// ..." hint is missing too. UsageText leaves out the description that HelpText puts first; the
// prefix compared at the end is 20 characters of short help, two newlines and the 6 of "Usage:",
// 28 in all.
TEST(Help, NounUsageHidesHiddenFlags) {
  auto root = MakeTree();
  Command* pd = root->FindChild("list")->FindChild("pd");
  EXPECT_EQ(pd->UsageText(),
            "Usage:\n"
            "  tool list physical_drive [PD_ID] [flags]\n"
            "\n"
            "Aliases:\n"
            "  physical_drive, pd\n"
            "\n"
            "Flags:\n"
            "  -h, --help          help for physical_drive\n"
            "      --ids strings   IDs (default [a,b])\n"
            "  -q, --quiet         no progress\n"
            "\n"
            "Global Flags:\n"
            "      --daemon-port int32   TOLVA Daemon Port (default 50056)\n"
            "      --format string       output format <default|json> (default \"default\")\n"
            "      --verbosity           output verbosity\n");
  // Help of a command without long help starts with its short help.
  EXPECT_EQ(pd->HelpText().substr(0, 28), "List physical drives\n\nUsage:");
}

TEST(Help, UseLineWithoutFlags) {
  Command c;
  c.use = "completion [bash|zsh|fish]";
  // Suppresses the " [flags]" that a runnable command otherwise gets at the end of its usage line.
  c.disable_flags_in_use_line = true;
  c.run = [](Command&, const Args&) -> base::MaybeError { return std::nullopt; };
  EXPECT_EQ(c.UseLine(), "completion [bash|zsh|fish]");
  // The name ends at the first space of use.
  EXPECT_EQ(c.Name(), "completion");
}

}  // namespace
}  // namespace cli
