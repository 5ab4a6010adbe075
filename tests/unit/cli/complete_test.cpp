// Shell completion: the candidates and directives of the request command, its answer format, and
// the generated scripts.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "cli/command.h"
#include "cli/completion_scripts.h"

namespace cli {
namespace {

using Words = std::vector<std::string>;

// tool
//   list (l, ls)        verb
//     physical_drive (pd)   IDs from a function; flags of every kind
//     drive_group (dg)      a candidate function that throws
//     ordered               a function answering NoSpace | KeepOrder
//     secret                hidden noun
//   delete (del)        verb
//     config                valid_args led, sed
//     file                  no completion data at all
//   internal            hidden verb
struct Tree {
  std::unique_ptr<Command> root = std::make_unique<Command>();
  std::ostringstream out, err;
  // The names of the hooks in the order they ran; it stays empty as long as completion runs no
  // command.
  std::vector<std::string> hooks_run;
  // The seen_ fields keep what a candidate function of physical_drive was last given.
  Args seen_args;
  std::string seen_word;
  // Starts at -1 so that a function that did not run is told apart from the flag's default of 0.
  int32_t seen_count = -1;

  // The hooks and two of the candidate functions capture `this`, so a Tree must stay where it was
  // made; the tests use it as a local and do not move it.
  Tree() {
    // Makes a hook that records its name and succeeds. The name is kept as a pointer, which is
    // fine for the literals passed here.
    auto hook = [this](const char* name) {
      return [this, name](Command&, const Args&) -> base::MaybeError {
        hooks_run.push_back(name);
        return std::nullopt;
      };
    };
    root->use = "tool";
    root->SetOut(&out);
    root->SetErr(&err);
    root->run = hook("root run");
    root->persistent_pre_run = hook("root persistent pre-run");
    root->persistent_post_run = hook("root persistent post-run");
    root->PersistentFlags().String("format", 0, "default", "output format").completion =
        [](Command&, const Args&, const std::string&) {
          return Completion{{"default", "json"}, kCompNoFileComp};
        };
    root->PersistentFlags().Bool("verbosity", 'v', false, "output verbosity");
    // Hidden flags parse like others but must not be offered.
    root->PersistentFlags().Bool("trace", 0, false, "hidden tracing").set_hidden(true);

    auto list = Verb("list", {"l", "ls"}, "List things");
    auto pd = Noun("physical_drive [PD_ID]", {"pd"}, "List physical drives");
    pd->pre_run = hook("pd pre-run");
    pd->run = hook("pd run");
    pd->post_run = hook("pd post-run");
    // Returns the same three candidates whatever the word is, which lets the tables show that a
    // function's answer is not filtered afterwards.
    pd->valid_args_function = [this](Command& cmd, const Args& args, const std::string& word) {
      seen_args = args;
      seen_word = word;
      // Reads the value as parsed so far, which shows whether the flags on the line were applied
      // before this call.
      if (Flag* f = cmd.LookupFlag("count")) seen_count = f->int32_value();
      return Completion{{"0\tfirst", "1", "10"}, kCompNoFileComp};
    };
    pd->Flags().String("output", 'o', "", "output file");
    pd->Flags().Int32("count", 'c', 0, "how many");
    // A list flag can be given more than once, so it stays on offer after its first use.
    pd->Flags().StringList("ids", 'i', {}, "IDs");
    pd->Flags().Bool("quiet", 'q', false, "no progress");
    pd->Flags().String("state", 's', "", "state").completion = [this](Command&, const Args& args,
                                                                      const std::string& word) {
      seen_args = args;
      seen_word = word;
      return Completion{{"online\tUp", "offline\tDown"}, kCompNoFileComp};
    };
    pd->Flags().String("secret-flag", 0, "", "not shown").set_hidden(true);
    list->AddCommand(std::move(pd));
    auto dg = Noun("drive_group", {"dg"}, "List drive groups");
    // The return type has to be written out: the body only throws, and the lambda would otherwise
    // return void.
    dg->valid_args_function = [](Command&, const Args&, const std::string&) -> Completion {
      throw std::runtime_error("daemon unreachable");
    };
    list->AddCommand(std::move(dg));
    auto ordered = Noun("ordered", {}, "Ordered choices");
    ordered->valid_args_function = [](Command&, const Args&, const std::string&) {
      // Out of alphabetical order, to show that the order is kept, and with a line break, to show
      // what the line-based answer makes of it.
      return Completion{{"zeta", "alpha", "line one\nline two"}, kCompNoSpace | kCompKeepOrder};
    };
    list->AddCommand(std::move(ordered));
    auto secret = Noun("secret", {}, "Hidden noun");
    secret->hidden = true;
    list->AddCommand(std::move(secret));
    root->AddCommand(std::move(list));

    auto del = Verb("delete", {"del"}, "Delete things");
    auto config = Noun("config <led|sed>", {}, "Delete a configuration");
    config->valid_args = {"led", "sed"};
    del->AddCommand(std::move(config));
    // Has neither fixed words nor a function, the case in which file completion is left to the
    // shell.
    del->AddCommand(Noun("file", {}, "Delete a file"));
    root->AddCommand(std::move(del));

    auto internal = Verb("internal", {}, "Hidden verb");
    internal->hidden = true;
    root->AddCommand(std::move(internal));

    AddCompletionRequestCommand(*root);
  }

  static std::unique_ptr<Command> Verb(const std::string& use, std::vector<std::string> aliases,
                                       const std::string& short_help) {
    auto c = std::make_unique<Command>();
    c->use = use;
    c->aliases = std::move(aliases);
    c->short_help = short_help;
    return c;
  }
  // A Verb that can also run. The constructor replaces this empty `run` for physical_drive, to
  // record the call.
  static std::unique_ptr<Command> Noun(const std::string& use, std::vector<std::string> aliases,
                                       const std::string& short_help) {
    auto c = Verb(use, std::move(aliases), short_help);
    c->run = [](Command&, const Args&) -> base::MaybeError { return std::nullopt; };
    return c;
  }

  // The last of `words` is the one being typed and those before it are finished. An empty last
  // word means the cursor stands after a space, so {"list"} completes the verb while {"list", ""}
  // asks for its nouns.
  Completion Complete(const Words& words, std::string* error = nullptr) {
    return ComputeCompletions(*root, words, error);
  }
};

struct CompleteCase {
  Words words;
  Words candidates;
  // The kComp bits joined with |, telling the shell how to treat the candidates.
  int directive;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of CompleteCase.
// A failing case is then shown by its words, such as [list][pd][], and not as raw bytes.
void PrintTo(const CompleteCase& c, std::ostream* os) {
  for (const auto& w : c.words) *os << "[" << w << "]";
}

class CompleteTable : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(CompleteTable, CandidatesAndDirective) {
  // A new tree for each case, so that flags parsed from one line do not carry over to the next.
  Tree t;
  std::string error;
  Completion c = t.Complete(GetParam().words, &error);
  EXPECT_EQ(c.candidates, GetParam().candidates);
  EXPECT_EQ(c.directive, GetParam().directive);
  // A failed completion may come with a message; FailingFunctionReportsItsError checks its text.
  if (c.directive != kCompError) {
    EXPECT_EQ(error, "");
  }
}

const int kNoFile = kCompNoFileComp;

// A verb or noun is offered as its name, a tab and its short help, and matched by the start of its
// name. In "--format json li" the word "json" is the flag's value and not a verb, so "li" is still
// completed at the root.
INSTANTIATE_TEST_SUITE_P(
    Verbs, CompleteTable,
    ::testing::Values(
        // Every visible verb, with its short help; hidden ones and the request commands are left
        // out.
        CompleteCase{{""}, {"list\tList things", "delete\tDelete things"}, kNoFile},
        CompleteCase{{"l"}, {"list\tList things"}, kNoFile},
        CompleteCase{{"d"}, {"delete\tDelete things"}, kNoFile}, CompleteCase{{"x"}, {}, kNoFile},
        CompleteCase{{"inter"}, {}, kNoFile}, CompleteCase{{"__comp"}, {}, kNoFile},
        // Root flags before the verb do not get in the way.
        CompleteCase{{"--verbosity", "li"}, {"list\tList things"}, kNoFile},
        CompleteCase{{"--format", "json", "li"}, {"list\tList things"}, kNoFile}));

// An alias leads to its command when it is a finished word, but does not count when matching: "l",
// "pd" finds nothing because "physical_drive" does not start with "pd". Hidden nouns stay out even
// when their start is typed, as "sec" shows.
INSTANTIATE_TEST_SUITE_P(
    Nouns, CompleteTable,
    ::testing::Values(
        CompleteCase{{"list", ""},
                     {"physical_drive\tList physical drives", "drive_group\tList drive groups",
                      "ordered\tOrdered choices"},
                     kNoFile},
        CompleteCase{{"list", "p"}, {"physical_drive\tList physical drives"}, kNoFile},
        // Aliases name the verb but are not offered themselves.
        CompleteCase{{"ls", "d"}, {"drive_group\tList drive groups"}, kNoFile},
        CompleteCase{{"l", "pd"}, {}, kNoFile}, CompleteCase{{"list", "sec"}, {}, kNoFile},
        CompleteCase{
            {"delete", ""}, {"config\tDelete a configuration", "file\tDelete a file"}, kNoFile},
        // A verb followed by a word that names none of its nouns: nothing, and no files.
        CompleteCase{{"list", "foo", ""}, {}, kNoFile}));

// The two sources of arguments differ. A function's answer is passed on whole, so "1" still brings
// back "0\tfirst", and narrowing it is left to the function or the shell. Fixed words are narrowed
// by prefix here, and they stop after the first argument. An exception from a function becomes the
// error directive with no candidates.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CompleteTable,
    ::testing::Values(
        // The candidate function's answer is passed on unchanged, unfiltered.
        CompleteCase{{"list", "pd", ""}, {"0\tfirst", "1", "10"}, kNoFile},
        CompleteCase{{"list", "pd", "1"}, {"0\tfirst", "1", "10"}, kNoFile},
        CompleteCase{{"list", "pd", "--quiet", ""}, {"0\tfirst", "1", "10"}, kNoFile},
        CompleteCase{{"list", "ordered", ""},
                     {"zeta", "alpha", "line one\nline two"},
                     kCompNoSpace | kCompKeepOrder},
        // Fixed words, filtered, for the first argument only.
        CompleteCase{{"delete", "config", ""}, {"led", "sed"}, kNoFile},
        CompleteCase{{"delete", "config", "s"}, {"sed"}, kNoFile},
        CompleteCase{{"delete", "config", "x"}, {}, kNoFile},
        CompleteCase{{"delete", "config", "led", ""}, {}, kNoFile},
        // A runnable command without completion data: the shell completes files.
        CompleteCase{{"delete", "file", ""}, {}, kCompDefault},
        CompleteCase{{"delete", "file", "a", "b"}, {}, kCompDefault},
        // A failing candidate function.
        CompleteCase{{"list", "dg", ""}, {}, kCompError}));

// The help flag appears although the tree does not define it. Using a flag counts for both of its
// forms, so after "-q" the long "--quiet" is no longer offered. The sorting is within a group:
// --state comes before --format because the command's own flags precede the inherited ones.
INSTANTIATE_TEST_SUITE_P(
    FlagNames, CompleteTable,
    ::testing::Values(
        // "-": every visible long form and every shorthand, local flags first, each group sorted.
        CompleteCase{{"list", "pd", "-"},
                     {"--count\thow many", "-c\thow many", "--help\thelp for physical_drive",
                      "-h\thelp for physical_drive", "--ids\tIDs", "-i\tIDs",
                      "--output\toutput file", "-o\toutput file", "--quiet\tno progress",
                      "-q\tno progress", "--state\tstate", "-s\tstate", "--format\toutput format",
                      "--verbosity\toutput verbosity", "-v\toutput verbosity"},
                     kNoFile},
        // "--" prefixes offer long forms only.
        CompleteCase{{"list", "pd", "--"},
                     {"--count\thow many", "--help\thelp for physical_drive", "--ids\tIDs",
                      "--output\toutput file", "--quiet\tno progress", "--state\tstate",
                      "--format\toutput format", "--verbosity\toutput verbosity"},
                     kNoFile},
        CompleteCase{{"list", "pd", "--o"}, {"--output\toutput file"}, kNoFile},
        CompleteCase{{"list", "pd", "-o"}, {"-o\toutput file"}, kNoFile},
        CompleteCase{{"list", "pd", "--f"}, {"--format\toutput format"}, kNoFile},
        // Hidden flags are never offered.
        CompleteCase{{"list", "pd", "--se"}, {}, kNoFile},
        CompleteCase{{"list", "pd", "--tr"}, {}, kNoFile},
        // A flag already given is not offered again, a list flag is.
        CompleteCase{{"list", "pd", "--quiet", "--q"}, {}, kNoFile},
        CompleteCase{{"list", "pd", "-q", "--q"}, {}, kNoFile},
        CompleteCase{{"list", "pd", "--ids", "1", "--i"}, {"--ids\tIDs"}, kNoFile},
        // On a verb: the verb's help and the inherited flags.
        CompleteCase{
            {"list", "--"},
            {"--help\thelp for list", "--format\toutput format", "--verbosity\toutput verbosity"},
            kNoFile},
        // After "--" a word starting with "-" is an argument.
        CompleteCase{{"list", "pd", "--", "-"}, {"0\tfirst", "1", "10"}, kNoFile}));

// When the word before is a flag still waiting for its value, the word typed is that value, even
// if it starts with "-". In "-qs" the bool q takes nothing and s waits; in "-c5" the value is
// already there, so the next word is an argument again. For "--format=j" the flag's function
// answers as it does for a separate word.
INSTANTIATE_TEST_SUITE_P(
    FlagValues, CompleteTable,
    ::testing::Values(
        CompleteCase{{"list", "pd", "--format", ""}, {"default", "json"}, kNoFile},
        CompleteCase{{"list", "pd", "--format", "j"}, {"default", "json"}, kNoFile},
        CompleteCase{{"list", "pd", "--format=j"}, {"default", "json"}, kNoFile},
        CompleteCase{{"list", "pd", "--state", ""}, {"online\tUp", "offline\tDown"}, kNoFile},
        CompleteCase{{"list", "pd", "-s", ""}, {"online\tUp", "offline\tDown"}, kNoFile},
        CompleteCase{{"list", "pd", "-qs", ""}, {"online\tUp", "offline\tDown"}, kNoFile},
        CompleteCase{{"list", "pd", "-s=o"}, {"online\tUp", "offline\tDown"}, kNoFile},
        // A value flag without a completion function: files.
        CompleteCase{{"list", "pd", "--output", ""}, {}, kCompDefault},
        CompleteCase{{"list", "pd", "-o", "f"}, {}, kCompDefault},
        // A value written inline, or a bool flag, leaves the next word an argument.
        CompleteCase{{"list", "pd", "-c5", ""}, {"0\tfirst", "1", "10"}, kNoFile},
        CompleteCase{{"list", "pd", "--output=x", ""}, {"0\tfirst", "1", "10"}, kNoFile},
        CompleteCase{{"list", "pd", "-q", ""}, {"0\tfirst", "1", "10"}, kNoFile},
        // A negative number is a flag value, not a flag.
        CompleteCase{{"list", "pd", "--count", "-5"}, {}, kCompDefault},
        CompleteCase{{"list", "pd", "--format", "-1"}, {"default", "json"}, kNoFile},
        // An unknown flag in "--name=value" form.
        CompleteCase{{"list", "pd", "--nosuch=x"}, {}, kCompDefault},
        // Help asked for: nothing more to complete.
        CompleteCase{{"list", "pd", "--help", ""}, {}, kNoFile},
        CompleteCase{{"list", "pd", "-h", "-"}, {}, kNoFile}));

TEST(Complete, CandidateFunctionSeesPositionalArgumentsAndWord) {
  Tree t;
  // "list" and "pd" choose the command, --verbosity takes no value, and 3 and out.txt belong to
  // their flags. That leaves 7 and 8 as finished arguments and 4 as the word being typed, which is
  // passed separately and not among the arguments.
  t.Complete({"list", "--verbosity", "pd", "--count", "3", "-o", "out.txt", "7", "8", "4"});
  EXPECT_EQ(t.seen_args, (Args{"7", "8"}));
  EXPECT_EQ(t.seen_word, "4");
  // Flags already on the line are parsed before the function runs.
  EXPECT_EQ(t.seen_count, 3);
}

TEST(Complete, FlagFunctionSeesPositionalArgumentsAndValuePrefix) {
  Tree t;
  // The part before "=" names the flag, and the function is given just "of". The separate form
  // below must look the same to it.
  t.Complete({"list", "pd", "7", "--state=of"});
  EXPECT_EQ(t.seen_args, (Args{"7"}));
  EXPECT_EQ(t.seen_word, "of");
  t.Complete({"list", "pd", "7", "-s", "on"});
  EXPECT_EQ(t.seen_args, (Args{"7"}));
  EXPECT_EQ(t.seen_word, "on");
}

TEST(Complete, UnparsableLineStillCompletes) {
  // The line holds two errors: --nosuch is unknown, and "abc" is no integer but is still taken as
  // the value of --count. So 5 is the one argument left.
  Tree t;
  // An unknown flag and a bad integer do not stop completion.
  Completion c = t.Complete({"list", "pd", "--nosuch", "--count", "abc", "5", ""});
  EXPECT_EQ(c.candidates, (Words{"0\tfirst", "1", "10"}));
  EXPECT_EQ(t.seen_args, (Args{"5"}));
}

TEST(Complete, FailingFunctionReportsItsError) {
  Tree t;
  std::string error;
  // The function throws; the exception's text comes back through `error` instead of leaving the
  // call.
  Completion c = t.Complete({"list", "dg", ""}, &error);
  EXPECT_EQ(c.directive, kCompError);
  EXPECT_EQ(error, "daemon unreachable");
}

TEST(Complete, RequestCommandsAreHiddenAndAddedOnce) {
  Tree t;
  // The Tree has already added them once, so this second call must change nothing.
  AddCompletionRequestCommand(*t.root);
  int found = 0;
  for (const auto& c : t.root->commands()) {
    if (!IsCompletionRequestCommand(c->Name())) continue;
    ++found;
    EXPECT_TRUE(c->hidden) << c->Name();
  }
  // One that sends descriptions and one that leaves them out.
  EXPECT_EQ(found, 2);
  EXPECT_TRUE(IsCompletionRequestCommand("__complete"));
  EXPECT_TRUE(IsCompletionRequestCommand("__completeNoDesc"));
  EXPECT_FALSE(IsCompletionRequestCommand("complete"));
}

struct RequestCase {
  Args args;  // after the program name
  // The candidates, one to a line, then a colon and the directive as a number. The scripts read
  // this, so its form must not change by accident.
  std::string out;
  // The directive in words, for a person trying a request by hand; it is kept off the output that
  // the scripts read.
  std::string err;
};

class RequestTable : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestTable, AnswerFormat) {
  Tree t;
  // Goes through Execute like a real command line, where an ordinary command would have its hooks
  // run around it.
  ExecuteResult r = Execute(*t.root, GetParam().args);
  // Holds for a throwing candidate function too: the request itself succeeds and the failure is
  // told by the directive.
  EXPECT_FALSE(r.error.has_value());
  EXPECT_EQ(t.out.str(), GetParam().out);
  EXPECT_EQ(t.err.str(), GetParam().err);
  // No hook of the tree runs, the root's persistent ones included.
  EXPECT_EQ(t.hooks_run, std::vector<std::string>{});
}

// The number is the sum of the directive's bits: 4 is NoFileComp, and 34 is NoSpace and KeepOrder
// together. __completeNoDesc cuts each candidate at its tab, turning "0\tfirst" into "0". The
// candidate with a line break is cut to "line one", since a second line would be read as another
// candidate.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestTable,
    ::testing::Values(RequestCase{{"__complete", "--", "l"},
                                  "list\tList things\n:4\n",
                                  "Completion ended with directive: NoFileComp\n"},
                      RequestCase{{"__completeNoDesc", "--", ""},
                                  "list\ndelete\n:4\n",
                                  "Completion ended with directive: NoFileComp\n"},
                      // Without "--" as long as no word looks like a flag.
                      RequestCase{{"__complete", "list", "pd", ""},
                                  "0\tfirst\n1\n10\n:4\n",
                                  "Completion ended with directive: NoFileComp\n"},
                      RequestCase{{"__completeNoDesc", "--", "list", "pd", "--format", ""},
                                  "default\njson\n:4\n",
                                  "Completion ended with directive: NoFileComp\n"},
                      RequestCase{{"__complete", "--", "list", "pd", "--state", ""},
                                  "online\tUp\noffline\tDown\n:4\n",
                                  "Completion ended with directive: NoFileComp\n"},
                      RequestCase{{"__complete", "--", "list", "pd", "--help", ""},
                                  ":4\n",
                                  "Completion ended with directive: NoFileComp\n"},
                      // A candidate never spans more than one line.
                      RequestCase{{"__complete", "--", "list", "ordered", ""},
                                  "zeta\nalpha\nline one\n:34\n",
                                  "Completion ended with directive: NoSpace, KeepOrder\n"},
                      RequestCase{{"__complete", "--", "delete", "file", ""},
                                  ":0\n",
                                  "Completion ended with directive: Default\n"},
                      RequestCase{{"__complete", "--", "list", "dg", ""},
                                  ":1\n",
                                  "Completion error: daemon unreachable\n"
                                  "Completion ended with directive: Error\n"},
                      // No words at all: the empty word at the root.
                      RequestCase{{"__complete"},
                                  "list\tList things\ndelete\tDelete things\n:4\n",
                                  "Completion ended with directive: NoFileComp\n"}));

// Names are joined in a fixed order whatever the order of the bits in the call. Default stands for
// no bit at all, and 63 has all six set.
TEST(Complete, DirectiveNames) {
  const std::pair<int, std::string> cases[] = {
      {kCompDefault, "Default"},
      {kCompError, "Error"},
      {kCompNoSpace | kCompNoFileComp, "NoSpace, NoFileComp"},
      {kCompFilterFileExt, "FilterFileExt"},
      {kCompFilterDirs | kCompKeepOrder, "FilterDirs, KeepOrder"},
      {63, "Error, NoSpace, NoFileComp, FilterFileExt, FilterDirs, KeepOrder"},
  };
  for (const auto& [directive, names] : cases) EXPECT_EQ(DirectiveNames(directive), names);
}

struct ScriptCase {
  const char* shell;
  std::vector<std::string> must_hold;
  std::vector<std::string> must_not_hold;
};

// The last argument of GenFishCompletion chooses between the forms with and without descriptions.
// A name that matches no branch gives an empty text, on which the must_hold checks fail.
std::string Script(Command& root, const std::string& shell) {
  std::ostringstream os;
  if (shell == "bash") GenBashCompletion(root, os);
  if (shell == "zsh") GenZshCompletion(root, os);
  if (shell == "fish") GenFishCompletion(root, os, true);
  if (shell == "fish-nodesc") GenFishCompletion(root, os, false);
  return os.str();
}

TEST(Complete, ScriptsNameTheProgram) {
  Command root;
  // The hyphen matters: the program keeps its name in "complete -c my-tool", while the functions
  // built from it use an underscore, as in __my_tool_complete. No commands are added, since the
  // scripts ask the program for candidates when they run.
  root.use = "my-tool";
  // A marker such as @PROG@ left in a script means that a replacement was missed. The trailing "
  // --" keeps the two request names apart, for "__complete --" does not occur within
  // "__completeNoDesc --", so each fish form can rule out the other.
  const ScriptCase cases[] = {
      {"bash",
       {"complete -o default -F __my_tool_complete my-tool\n", "__completeNoDesc --",
        "_get_comp_words_by_ref", "compopt -o nospace"},
       {"@PROG@", "@ID@"}},
      {"zsh",
       {"#compdef my-tool\n", "compdef _my_tool my-tool\n", "__complete --", "_describe"},
       {"@PROG@", "@ID@", "__completeNoDesc"}},
      {"fish",
       {"complete -c my-tool -e\n",
        "complete -c my-tool -n __my_tool_prepare_completions -f -a '$__my_tool_comp_results'\n",
        "__complete --"},
       {"@PROG@", "@ID@", "@REQUEST@", "__completeNoDesc"}},
      {"fish-nodesc", {"__completeNoDesc --"}, {"@REQUEST@", "__complete --"}},
  };
  for (const auto& c : cases) {
    std::string text = Script(root, c.shell);
    for (const auto& s : c.must_hold)
      EXPECT_NE(text.find(s), std::string::npos) << c.shell << " lacks " << s;
    for (const auto& s : c.must_not_hold)
      EXPECT_EQ(text.find(s), std::string::npos) << c.shell << " holds " << s;
  }
}

}  // namespace
}  // namespace cli
