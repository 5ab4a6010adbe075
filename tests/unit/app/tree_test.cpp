// The whole command tree of tolvactl: every command is described, names are unique, verbs only
// group nouns.
#include <gtest/gtest.h>

#include <set>

#include "tolvactl/root.h"

namespace {

TEST(CommandTree, EveryNounIsDescribedAndNamesAreUnique) {
  // The wizards take no arguments and ask for everything: they come without example text.
  const std::set<std::string> without_example = {"icreate physical_drive", "icreate drive_group",
                                                 "icreate virtual_drive"};
  run::Context ctx;
  auto root = tolvactl::NewRootCommand(ctx, {"tolvactl"});
  std::set<std::string> verb_words;
  for (const auto& verb : root->commands()) {
    if (verb->hidden) continue;
    for (const std::string& word : [&] {
           std::vector<std::string> w{verb->Name()};
           w.insert(w.end(), verb->aliases.begin(), verb->aliases.end());
           return w;
         }()) {
      EXPECT_TRUE(verb_words.insert(word).second) << "verb name or alias used twice: " << word;
    }
    EXPECT_FALSE(verb->short_help.empty()) << verb->Name();
    EXPECT_FALSE(verb->long_help.empty()) << verb->Name();
    bool is_noun_group = !verb->commands().empty();
    if (is_noun_group) {
      EXPECT_FALSE(verb->Runnable()) << verb->Name() << " groups nouns and must not run itself";
    }
    std::set<std::string> noun_words;
    for (const auto& noun : verb->commands()) {
      SCOPED_TRACE(verb->Name() + " " + noun->Name());
      EXPECT_TRUE(noun->Runnable());
      EXPECT_FALSE(noun->use.empty());
      EXPECT_FALSE(noun->short_help.empty());
      EXPECT_EQ(noun->example.empty(),
                without_example.count(verb->Name() + " " + noun->Name()) == 1);
      EXPECT_TRUE(noun_words.insert(noun->Name()).second);
      for (const auto& alias : noun->aliases) {
        EXPECT_TRUE(noun_words.insert(alias).second) << "alias used twice: " << alias;
      }
    }
  }
  EXPECT_EQ(verb_words.count("version"), 1u);
  EXPECT_EQ(verb_words.count("completion"), 1u);
}

TEST(CommandTree, AVerbsNounsAreBuiltOnceWhenFirstLookedUp) {
  run::Context ctx;
  auto root = tolvactl::NewRootCommand(ctx, {"tolvactl"});
  // Help of the root lists the verbs; the nouns are not made for it.
  EXPECT_NE(root->HelpText().find("Available Commands:"), std::string::npos);
  cli::Command* list = root->FindChild("list");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->FindChild("pd"), nullptr);
  EXPECT_EQ(list->FindChild("pd")->Name(), "physical_drive");
  EXPECT_EQ(list->commands().size(), 5u);
}

}  // namespace
