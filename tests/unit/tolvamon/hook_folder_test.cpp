// Hooks run as tolvamon's user, often root: the hook folder is checked at the start and at each
// event, folders above it and its ACL too, and a link in it runs nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <sstream>

#include "hook_files.h"
#include "tolvamon/event_actions.h"

namespace tolvamon {
namespace {

using testing::GrantWrite;
using testing::kAclGroup;
using testing::kAclUser;
using testing::ReadText;
using testing::TempDir;
using testing::WriteScript;

constexpr uid_t kOther = 65534;  // another user: nobody

EventFacts Event() {
  EventFacts e;
  e.id = 7;
  e.severity = "WARNING";
  e.line = "[2026-12-17 18:00:00][WARNING] PD 1 is hot";
  return e;
}

void Replace(const std::string& old_path, const std::string& new_path) {
  ASSERT_EQ(::rename(old_path.c_str(), new_path.c_str()), 0) << old_path;
}

// A folder another user could write to, or replace through a folder above it, is refused when
// tolvamon starts; and when it turns so after the start, no hook runs for the event and one line
// says why.
TEST(HookFolder, RefusedWhenOthersCouldChangeIt) {
  using Change = std::function<bool(const std::string& base, const std::string& hooks)>;
  struct Case {
    const char* what;
    Change change;        // false: the file system keeps no ACLs, the case cannot be made
    std::string refusal;  // "B" stands for the folder above, "H" for the hook folder
  };
  auto mode = [](const char* which, mode_t m) {
    return [which, m](const std::string& base, const std::string& hooks) {
      return ::chmod((which[0] == 'B' ? base : hooks).c_str(), m) == 0;
    };
  };
  auto owner = [](const char* which) {
    return [which](const std::string& base, const std::string& hooks) {
      return ::chown((which[0] == 'B' ? base : hooks).c_str(), kOther, 0) == 0;
    };
  };
  const Case cases[] = {
      {"as made", [](auto&, auto&) { return true; }, ""},
      {"an ACL lets another user write",
       [](auto&, const std::string& hooks) { return GrantWrite(hooks, kAclUser, kOther); },
       "H: an ACL lets others write to it"},
      {"an ACL lets another group write",
       [](auto&, const std::string& hooks) { return GrantWrite(hooks, kAclGroup, 100); },
       "H: an ACL lets others write to it"},
      {"an ACL lets another user write to the folder above",
       [](const std::string& base, auto&) { return GrantWrite(base, kAclUser, kOther); },
       "B: an ACL lets others write to it: anyone could replace the hook folder"},
      {"writable by others", mode("H", 0757), "H is writable by others: anyone could add a hook"},
      {"another user's", owner("H"), "H belongs to another user"},
      {"the folder above is writable by others", mode("B", 0777),
       "B is writable by others: anyone could replace the hook folder"},
      {"the folder above is writable by root's group", mode("B", 0775), ""},
      {"the folder above is another user's", owner("B"),
       "B belongs to another user: it could replace the hook folder"},
      {"the folder above is sticky, as /tmp", mode("B", 01777), ""},
      {"the folder above is sticky, the hook folder another user's",
       [](const std::string& base, const std::string& hooks) {
         return ::chmod(base.c_str(), 01777) == 0 && ::chown(hooks.c_str(), kOther, 0) == 0;
       },
       "B is writable by others: anyone could replace the hook folder"},
      {"renamed away and replaced by another user's",
       [](const std::string& base, const std::string& hooks) {
         Replace(hooks, base + "/away");
         return ::mkdir(hooks.c_str(), 0755) == 0 && ::chown(hooks.c_str(), kOther, 0) == 0;
       },
       "H belongs to another user"},
      {"replaced by a file",
       [](const std::string& base, const std::string& hooks) {
         Replace(hooks, base + "/away");
         std::ofstream(hooks) << "x";
         return true;
       },
       "H is no folder"},
      {"gone",
       [](const std::string& base, const std::string& hooks) {
         Replace(hooks, base + "/away");
         return true;
       },
       "H: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string base = t.path() + "/base", hooks = base + "/hooks", ran = t.path() + "/ran";
    ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(hooks.c_str(), 0755), 0);
    WriteScript(hooks + "/10-mark", "echo ran >>'" + ran + "'\n");
    const ActionOptions options{hooks, "", std::chrono::seconds(5)};
    ASSERT_FALSE(CheckActions(options));
    std::ostringstream log;
    EventActions actions(options, log);

    if (!c.change(base, hooks)) {
      std::cout << "skipped \"" << c.what << "\": the file system keeps no ACLs\n";
      continue;
    }
    std::string refusal = c.refusal;
    if (!refusal.empty()) refusal = (refusal[0] == 'B' ? base : hooks) + refusal.substr(1);
    auto err = CheckActions(options);
    actions.Act(Event());
    if (refusal.empty()) {
      EXPECT_FALSE(err) << err->message();
      EXPECT_EQ(ReadText(ran), "ran\n");
      EXPECT_EQ(log.str(), "");
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err->message(), "--exec: " + refusal);
      EXPECT_EQ(ReadText(ran), "");
      EXPECT_EQ(log.str(), "tolvamon events: no hook runs for event 7: " + refusal + "\n");
    }
  }
}

// A link in the folder runs nothing, wherever it leads; the other hooks run, a script and a
// program alike, from the files that were checked.
TEST(HookFolder, LinksAreSkipped) {
  TempDir t;
  const std::string hooks = t.path() + "/hooks", elsewhere = t.path() + "/elsewhere",
                    out = t.path() + "/out";
  ASSERT_EQ(::mkdir(hooks.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0777), 0);
  // Root's script, in a folder anyone may write to: a link to it could lead anywhere next time.
  WriteScript(elsewhere + "/script", "echo link >>'" + out + "'\n");
  ASSERT_EQ(::symlink((elsewhere + "/script").c_str(), (hooks + "/10-link").c_str()), 0);
  WriteScript(hooks + "/20-script", "echo \"script $TOLVA_EVENT_ID\" >>'" + out + "'\n");
  std::filesystem::copy_file("/bin/true", hooks + "/30-program");
  ::chmod((hooks + "/30-program").c_str(), 0755);
  std::ostringstream log;
  EventActions actions({hooks, "", std::chrono::seconds(5)}, log);
  actions.Act(Event());
  EXPECT_EQ(ReadText(out), "script 7\n");
  EXPECT_EQ(log.str(), "tolvamon events: hook " + hooks + "/10-link skipped: a symbolic link\n");
}

}  // namespace
}  // namespace tolvamon
