// Command-line parsing: finding the command, flag forms, positional arguments and errors.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command.h"

namespace cli {
namespace {

// Filled in by the run callback of the noun. A false ran after Execute shows that the callback was
// not reached, which is how the failing cases prove that nothing was executed.
struct Recorded {
  bool ran = false;
  std::string command;
  Args args;
};

// root -> list (alias ls) -> physical_drive (alias pd), with flags of every type.
struct Tree {
  // The run callback set in the constructor captures this, so a Tree has to stay where it was
  // built; each test keeps it as a local variable.
  std::unique_ptr<Command> root = std::make_unique<Command>();
  Recorded rec;
  std::ostringstream out, err;

  Tree() {
    root->use = "tool";
    root->SetOut(&out);
    root->SetErr(&err);
    // These flags are set on the root but read back through the noun in flag(), so the tests also
    // cover inheritance over two levels. A shorthand of 0 leaves the flag with its long form only.
    root->PersistentFlags().Bool("verbosity", 0, false, "output verbosity");
    root->PersistentFlags().String("format", 0, "default", "output format");
    root->PersistentFlags().Int32("daemon-port", 0, 50056, "port");
    auto list = std::make_unique<Command>();
    list->use = "list";
    list->aliases = {"l", "ls"};
    auto pd = std::make_unique<Command>();
    pd->use = "physical_drive";
    pd->aliases = {"pd"};
    pd->Flags().Bool("quiet", 'q', false, "quiet");
    pd->Flags().Bool("force", 'f', false, "force");
    pd->Flags().Int32("count", 'c', 0, "count");
    pd->Flags().String("name", 'n', "", "name");
    pd->Flags().StringList("ids", 'i', {}, "ids");
    pd->run = [this](Command& cmd, const Args& args) -> base::MaybeError {
      rec.ran = true;
      // The path is made of the use names, not of the words typed: "l physical_drive" and "ls pd"
      // both record "tool list physical_drive".
      rec.command = cmd.CommandPath();
      rec.args = args;
      return std::nullopt;
    };
    // The noun is attached before its parent is moved away, because list is null after the next
    // line.
    list->AddCommand(std::move(pd));
    root->AddCommand(std::move(list));
  }

  Command& pd() { return *root->FindChild("list")->FindChild("pd"); }
  // Returns the value as text in its normal form, so "0x10" given to count reads back as "16". The
  // name must exist on the noun or its parents, since the result of the lookup is dereferenced
  // unchecked.
  std::string flag(const std::string& name) { return pd().LookupFlag(name)->value_text(); }
};

// argv starts after the program name. want_flags lists just the flags worth checking in that case;
// others are not compared.
struct ParseCase {
  Args argv;
  Args want_args;
  std::vector<std::pair<std::string, std::string>> want_flags;
};

class ParseOk : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOk, RunsWithArgumentsAndFlags) {
  Tree t;
  ExecuteResult r = Execute(*t.root, GetParam().argv);
  // Stops the case here on failure, so that the message of the error is shown instead of a string
  // of mismatches below.
  ASSERT_FALSE(r.error) << r.error->message();
  ASSERT_TRUE(t.rec.ran);
  EXPECT_EQ(t.rec.command, "tool list physical_drive");
  EXPECT_EQ(t.rec.args, GetParam().want_args);
  for (const auto& [name, value] : GetParam().want_flags) {
    EXPECT_EQ(t.flag(name), value) << name;
  }
}

// In "-qc3" the bool q takes no value, so c is read as the next flag and the remaining "3" becomes
// its value. "-c=-0o17" drops the equals sign and reads octal 17, negated, as -15. When a scalar
// flag is repeated the last value wins, while the list flag collects: "a,b", then "c", then the
// quoted "d,e" give four elements, the last printed in quotes because it holds a comma. Everything
// after "--" stays positional, and so do "-1" and "-8" standing alone.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseOk,
    ::testing::Values(
        ParseCase{{"list", "pd", "0", "1"}, {"0", "1"}, {{"quiet", "false"}}},
        ParseCase{{"ls", "pd", "--count=5"}, {}, {{"count", "5"}}},
        ParseCase{{"l", "physical_drive", "--count", "7"}, {}, {{"count", "7"}}},
        ParseCase{{"list", "pd", "-c", "0x10"}, {}, {{"count", "16"}}},
        ParseCase{{"list", "pd", "-c0b101"}, {}, {{"count", "5"}}},
        ParseCase{{"list", "pd", "-c=-0o17"}, {}, {{"count", "-15"}}},
        ParseCase{{"list", "pd", "--count", "-8"}, {}, {{"count", "-8"}}},
        ParseCase{{"list", "pd", "-qf"}, {}, {{"quiet", "true"}, {"force", "true"}}},
        ParseCase{{"list", "pd", "-qc3"}, {}, {{"quiet", "true"}, {"count", "3"}}},
        ParseCase{{"list", "pd", "-q", "--quiet=false"}, {}, {{"quiet", "false"}}},
        ParseCase{{"list", "pd", "-nfoo", "a"}, {"a"}, {{"name", "foo"}}},
        ParseCase{{"list", "pd", "a", "--name", "x y", "b"}, {"a", "b"}, {{"name", "x y"}}},
        ParseCase{
            {"list", "pd", "--", "-q", "--count=1"}, {"-q", "--count=1"}, {{"quiet", "false"}}},
        ParseCase{{"list", "pd", "-1", "-8"}, {"-1", "-8"}, {}},
        ParseCase{{"list", "--format", "json", "pd", "3"}, {"3"}, {{"format", "json"}}},
        ParseCase{{"list", "pd", "--daemon-port", "65535", "--verbosity"},
                  {},
                  {{"daemon-port", "65535"}, {"verbosity", "true"}}},
        ParseCase{{"list", "pd", "-i", "a,b", "--ids=c", "-i", "\"d,e\""},
                  {},
                  {{"ids", "[a,b,c,\"d,e\"]"}}}));

// bad_integer is true just for text that an integer flag refused, whether by syntax or range; a
// bad bool value leaves it false. failing_command is the path of the command that had been reached
// when parsing stopped.
struct FailCase {
  Args argv;
  std::string want_text;
  bool bad_integer;
  std::string failing_command;
};

class ParseFail : public ::testing::TestWithParam<FailCase> {};

TEST_P(ParseFail, ReportsTheParserMessage) {
  Tree t;
  FlagError seen;
  std::string seen_cmd;
  // The hook sees the structured error before it becomes the result of Execute. It writes to
  // locals by reference, which is fine as they live longer than the call below.
  t.root->flag_error_hook = [&](Command& cmd, const FlagError& e) {
    seen = e;
    seen_cmd = cmd.CommandPath();
    return base::Error::Status(3, e.text);
  };
  ExecuteResult r = Execute(*t.root, GetParam().argv);
  ASSERT_TRUE(r.error);
  EXPECT_FALSE(t.rec.ran);
  EXPECT_EQ(seen.text, GetParam().want_text);
  EXPECT_EQ(seen.bad_integer, GetParam().bad_integer);
  EXPECT_EQ(seen_cmd, GetParam().failing_command);
  // The result must name the same command that the hook was given.
  EXPECT_EQ(r.command->CommandPath(), GetParam().failing_command);
}

// 99999999999 is well formed but above the int32 maximum of 2147483647, hence "out of range" and
// not "invalid syntax". For "-qx" the message quotes "-x", since q has already been consumed. A
// missing value is worded differently for the long form and the shorthand.
INSTANTIATE_TEST_SUITE_P(
    Errors, ParseFail,
    ::testing::Values(
        FailCase{{"list", "pd", "--daemon-port", "abc"},
                 "invalid argument \"abc\" for \"--daemon-port\" flag: parsing \"abc\": invalid "
                 "syntax",
                 true,
                 "tool list physical_drive"},
        FailCase{{"list", "pd", "-c", "99999999999"},
                 "invalid argument \"99999999999\" for \"-c, --count\" flag: parsing "
                 "\"99999999999\": value out of range",
                 true,
                 "tool list physical_drive"},
        FailCase{{"list", "pd", "--quiet=maybe"},
                 "invalid argument \"maybe\" for \"-q, --quiet\" flag: parsing \"maybe\": invalid "
                 "syntax",
                 false,
                 "tool list physical_drive"},
        FailCase{
            {"list", "pd", "--bogus"}, "unknown flag: --bogus", false, "tool list physical_drive"},
        FailCase{{"list", "pd", "-qx"},
                 "unknown shorthand flag: 'x' in -x",
                 false,
                 "tool list physical_drive"},
        FailCase{{"list", "pd", "--name"},
                 "flag needs an argument: --name",
                 false,
                 "tool list physical_drive"},
        FailCase{{"list", "pd", "-n"},
                 "flag needs an argument: 'n' in -n",
                 false,
                 "tool list physical_drive"},
        FailCase{
            {"list", "pd", "---x"}, "bad flag syntax: ---x", false, "tool list physical_drive"},
        // An unknown flag before the noun is taken to hold the noun as its value.
        FailCase{{"list", "--bogus", "pd"}, "unknown flag: --bogus", false, "tool list"}));

TEST(IntegerSyntax, AcceptsBasePrefixesSignsAndUnderscores) {
  struct Case {
    std::string text;
    // An empty optional means that the text must be refused.
    std::optional<int32_t> want;
  } cases[] = {
      {"10", 10},
      {"-10", -10},
      {"+7", 7},
      {"0x1F", 31},
      {"0o17", 15},
      {"017", 15},
      {"0b11", 3},
      {"1_000", 1000},
      {"0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", {}},
      {"", {}},
      {"0x", {}},
      {"1__0", {}},
      {"_1", {}},
      {"1_", {}},
      {"12a", {}},
      {"08", {}},
      {" 1", {}},
      {"--1", {}},
  };
  // A leading 0 selects octal, so "017" is 1*8+7 = 15 and "08" fails because 8 is not an octal
  // digit. Underscores are accepted between digits but not doubled or at either end. The negative
  // limit reaches one further than the positive one.
  for (const auto& c : cases) {
    // A new flag for each text keeps a value from an earlier case from passing for the current
    // one.
    Flag f("n", 0, FlagType::kInt32, "");
    bool bad = false;
    auto err = f.Set(c.text, &bad);
    if (c.want) {
      EXPECT_FALSE(err) << c.text;
      EXPECT_EQ(f.int32_value(), *c.want) << c.text;
    } else {
      EXPECT_TRUE(err) << c.text;
      EXPECT_TRUE(bad) << c.text;
    }
  }
}

// The verb has no run callback, so calling it alone or with an unknown word such as "foo" prints
// help and is no error. On the noun, -h wins over running even when a positional argument follows.
TEST(Find, HelpAndNonRunnableCommandsPrintHelpOnStdout) {
  for (Args argv : {Args{"list"}, Args{"list", "foo"}, Args{"list", "pd", "--help"},
                    Args{"ls", "pd", "-h", "1"}}) {
    // Built anew for each argv because the output streams accumulate text.
    Tree t;
    ExecuteResult r = Execute(*t.root, argv);
    EXPECT_FALSE(r.error);
    EXPECT_FALSE(t.rec.ran);
    EXPECT_NE(t.out.str().find("Usage:"), std::string::npos) << argv[0];
    EXPECT_EQ(t.err.str(), "");
  }
}

TEST(Hooks, NearestPersistentHookRunsInOrder) {
  Tree t;
  std::vector<std::string> order;
  // Builds a hook that logs "name:command". The name is captured by value because the returned
  // lambda outlives this call; order is shared by reference and must outlive the tree's use of the
  // hooks.
  auto hook = [&order](std::string name) {
    return [&order, name](Command& cmd, const Args&) -> base::MaybeError {
      order.push_back(name + ":" + cmd.Name());
      return std::nullopt;
    };
  };
  t.root->persistent_pre_run = hook("root-ppre");
  t.root->persistent_post_run = hook("root-ppost");
  Command& list = *t.root->FindChild("list");
  t.pd().pre_run = hook("pre");
  t.pd().post_run = hook("post");
  ASSERT_FALSE(Execute(*t.root, {"list", "pd"}).error);
  // The root's hooks log physical_drive, not tool: a persistent hook receives the command being
  // executed, not the one that owns it.
  EXPECT_EQ(order, (std::vector<std::string>{"root-ppre:physical_drive", "pre:physical_drive",
                                             "post:physical_drive", "root-ppost:physical_drive"}));
  // A verb's own persistent hook hides the root's.
  order.clear();
  // Only the closest persistent pre-run hook on the way up from the noun is called, so setting one
  // on the verb replaces the root's instead of adding to it.
  list.persistent_pre_run = hook("verb-ppre");
  ASSERT_FALSE(Execute(*t.root, {"list", "pd"}).error);
  EXPECT_EQ(order.front(), "verb-ppre:physical_drive");
  EXPECT_EQ(std::count(order.begin(), order.end(), "root-ppre:physical_drive"), 0);
}

TEST(Hooks, FailureStopsTheChainAndSkipsPostRun) {
  Tree t;
  bool post = false;
  // An error from pre_run comes before the run callback, so neither that callback nor the root's
  // persistent post-run may be reached, and code 3 must arrive unchanged in the result.
  t.pd().pre_run = [](Command&, const Args&) -> base::MaybeError {
    return base::Error::Status(3, "bad");
  };
  t.root->persistent_post_run = [&post](Command&, const Args&) -> base::MaybeError {
    post = true;
    return std::nullopt;
  };
  ExecuteResult r = Execute(*t.root, {"list", "pd"});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code(), 3u);
  EXPECT_FALSE(t.rec.ran);
  EXPECT_FALSE(post);
}

TEST(Args, ValidatorRunsBeforeAnyHook) {
  Tree t;
  bool hooked = false;
  t.root->persistent_pre_run = [&hooked](Command&, const Args&) -> base::MaybeError {
    hooked = true;
    return std::nullopt;
  };
  // ExactValidArgs(1) is checked against this list. The three argvs below break it in turn by
  // having no argument, an unlisted one, and two that are listed but too many.
  t.pd().valid_args = {"bash", "zsh"};
  t.pd().args_validator = ExactValidArgs(1);
  for (Args argv :
       {Args{"list", "pd"}, Args{"list", "pd", "ksh"}, Args{"list", "pd", "bash", "zsh"}}) {
    ExecuteResult r = Execute(*t.root, argv);
    ASSERT_TRUE(r.error);
    // Validator errors carry no code, unlike those made with Error::Status in the hook tests.
    EXPECT_FALSE(r.error->has_code());
  }
  EXPECT_FALSE(hooked);
  // The accepted argument shows that the hook does fire on this tree, which gives the earlier
  // false its meaning.
  EXPECT_FALSE(Execute(*t.root, {"list", "pd", "zsh"}).error);
  EXPECT_TRUE(hooked);
}

}  // namespace
}  // namespace cli
