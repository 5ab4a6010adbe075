// What runs is the file that was checked, through its descriptor; entries that are no hooks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "hook_files.h"
#include "tolvamon/child.h"
#include "tolvamon/event_actions.h"
#include "tolvamon/hook_folder.h"

namespace tolvamon {
namespace {

using testing::ReadText;
using testing::TempDir;
using testing::WriteScript;

constexpr uid_t kOther = 65534;  // another user: nobody

// The file that runs is the file that was checked: one swapped for a link to another user's script
// between the check and the start runs as it was checked.
TEST(HookFolder, WhatRunsIsWhatWasChecked) {
  TempDir t;
  const std::string hooks = t.path() + "/hooks", out = t.path() + "/out";
  ASSERT_EQ(::mkdir(hooks.c_str(), 0755), 0);
  WriteScript(hooks + "/10-hook", "echo checked >>'" + out + "'\n");
  WriteScript(t.path() + "/theirs", "echo theirs >>'" + out + "'\n");
  ASSERT_EQ(::chown((t.path() + "/theirs").c_str(), kOther, 0), 0);
  HookFolder folder = OpenHookFolder(hooks);
  ASSERT_EQ(folder.refusal, "");
  Hook hook = OpenHook(folder, "10-hook");
  ASSERT_TRUE(hook.fd) << hook.refusal;

  ASSERT_EQ(::unlink((hooks + "/10-hook").c_str()), 0);
  ASSERT_EQ(::symlink((t.path() + "/theirs").c_str(), (hooks + "/10-hook").c_str()), 0);
  ChildJob job;
  job.argv = {hooks + "/10-hook"};
  job.program = hook.fd.get();
  ChildOutcome outcome = RunChild(job);
  EXPECT_TRUE(outcome.ok) << outcome.reason;
  EXPECT_EQ(ReadText(out), "checked\n");
  // Looked at again, it is a link.
  EXPECT_EQ(OpenHook(folder, "10-hook").refusal, "a symbolic link");
}

// Entries that are no hooks: a folder and a file no one may execute are passed over without a
// word; a pipe, another user's file and one others may write to are skipped with a line.
TEST(HookFolder, EntriesThatAreNoHooks) {
  TempDir t;
  const std::string hooks = t.path() + "/hooks";
  ASSERT_EQ(::mkdir(hooks.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((hooks + "/folder").c_str(), 0755), 0);
  WriteScript(hooks + "/README", "", 0644);
  ASSERT_EQ(::mkfifo((hooks + "/pipe").c_str(), 0755), 0);
  WriteScript(hooks + "/theirs", "");
  ASSERT_EQ(::chown((hooks + "/theirs").c_str(), kOther, 0), 0);
  WriteScript(hooks + "/open", "", 0775);
  HookFolder folder = OpenHookFolder(hooks);
  ASSERT_EQ(folder.refusal, "");
  struct Want {
    const char* name;
    bool ignored;
    const char* refusal;
  };
  for (const Want& w :
       {Want{"folder", true, ""}, Want{"README", true, ""},
        Want{"pipe", false, "not a regular file"}, Want{"theirs", false, "owned by another user"},
        Want{"open", false, "writable by group or others"}}) {
    Hook hook = OpenHook(folder, w.name);
    EXPECT_EQ(hook.ignored, w.ignored) << w.name;
    EXPECT_EQ(hook.refusal, w.refusal) << w.name;
    EXPECT_FALSE(hook.fd) << w.name;
  }
  std::string error;
  EXPECT_EQ(HookNames(folder, &error),
            (std::vector<std::string>{"README", "folder", "open", "pipe", "theirs"}));
  EXPECT_EQ(error, "");
}

// Act says whether every hook ran and exited with status 0 and the mail went out: what
// "events --test" exits with.
TEST(EventActions, ActSaysWhetherEverythingWent) {
  TempDir t;
  const std::string hooks = t.path() + "/hooks", bin = t.path() + "/bin";
  ASSERT_EQ(::mkdir(hooks.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
  WriteScript(hooks + "/10-ok", "exit 0\n");
  WriteScript(bin + "/sendmail",
              "cat >/dev/null\nexit \"$(cat '" + t.path() + "/mail-status')\"\n");
  const char* was = std::getenv("PATH");
  const std::string path = was ? was : "/usr/bin:/bin";
  ::setenv("PATH", (bin + ":" + path).c_str(), 1);
  struct Case {
    const char* what;
    const char* mail_status;
    const char* second_hook;  // "" for none
    bool ok;
  };
  for (const Case& c : {Case{"all went", "0", "", true}, Case{"the mail failed", "75", "", false},
                        Case{"a hook failed", "0", "exit 1\n", false}}) {
    std::ofstream(t.path() + "/mail-status") << c.mail_status;
    ::unlink((hooks + "/20-second").c_str());
    if (*c.second_hook) WriteScript(hooks + "/20-second", c.second_hook);
    std::ostringstream log;
    EventActions actions({hooks, "root", std::chrono::seconds(5)}, log);
    EventFacts e;
    e.id = 3;
    EXPECT_EQ(actions.Act(e), c.ok) << c.what << ": " << log.str();
    EXPECT_EQ(actions.failed(), !c.ok) << c.what;
    EXPECT_EQ(log.str().empty(), c.ok) << c.what << ": " << log.str();
  }
  ::setenv("PATH", path.c_str(), 1);
}

}  // namespace
}  // namespace tolvamon
