// The programs tolvamon runs: nothing they start outlives them, and a stop ends them within a
// grace.
#include "tolvamon/child.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "hook_files.h"

namespace tolvamon {
namespace {

using testing::Alive;
using testing::PidIn;
using testing::ReadText;
using testing::TempDir;
using testing::WriteScript;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Gone, and reaped: no zombie is left behind either.
bool Gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A child in the background of the hook's group and one that left it with setsid are both ended
// when the hook ends, whether it exits or is killed at its deadline.
TEST(RunChild, NothingItStartsOutlivesIt) {
  struct Case {
    const char* what;
    const char* last;  // what the hook does once both are running
    bool ok;
    const char* reason;
  };
  for (const Case& c : {Case{"exits", "exit 0\n", true, ""},
                        Case{"outlasts its deadline", "sleep 60\n", false, "killed after 1s"}}) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string in_group = t.path() + "/in-group", left = t.path() + "/left";
    WriteScript(t.path() + "/hook",
                "sh -c 'echo $$ >\"$1\"; exec sleep 300' sh '" + in_group + "' &\n" +
                    "setsid sh -c 'echo $$ >\"$1\"; exec sleep 300' sh '" + left + "' &\n" +
                    "while [ ! -s '" + in_group + "' ] || [ ! -s '" + left +
                    "' ]; do sleep 0.02; done\n" + c.last);
    ChildJob job;
    job.argv = {t.path() + "/hook"};
    job.deadline = std::chrono::seconds(1);
    ChildOutcome outcome = RunChild(job);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.reason, c.reason);
    const pid_t a = PidIn(in_group), b = PidIn(left);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_TRUE(Gone(a)) << "in the group: " << a;
    EXPECT_TRUE(Gone(b)) << "left the group: " << b;
  }
}

// A stop ends a running child: SIGTERM to its group, SIGKILL after the grace; once stopped,
// nothing starts.
TEST(RunChild, StopEndsItWithinTheGrace) {
  struct Case {
    const char* what;
    const char* body;
    double at_least, at_most;  // seconds from the start
  };
  for (const Case& c : {Case{"leaves on SIGTERM", "sleep 20\n", 0.2, 1.5},
                        Case{"holds out against SIGTERM", "trap '' TERM\nsleep 20\n", 0.7, 2.5}}) {
    SCOPED_TRACE(c.what);
    TempDir t;
    WriteScript(t.path() + "/hook", c.body);
    std::atomic<int> stop{0};
    ChildJob job;
    job.argv = {t.path() + "/hook"};
    job.stop = &stop;
    job.stop_grace = std::chrono::milliseconds(500);
    std::thread signal([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      stop = SIGTERM;
    });
    const auto start = Clock::now();
    ChildOutcome outcome = RunChild(job);
    const double took = SecondsSince(start);
    signal.join();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, "ended as tolvamon stops");
    EXPECT_GE(took, c.at_least);
    EXPECT_LE(took, c.at_most);

    const std::string ran = t.path() + "/ran";
    WriteScript(t.path() + "/next", "echo ran >'" + ran + "'\n");
    job.argv = {t.path() + "/next"};
    outcome = RunChild(job);
    EXPECT_EQ(outcome.reason, "not started: tolvamon stops");
    EXPECT_EQ(ReadText(ran), "");
  }
}

// How a child ended, in the words of the log; a program that cannot start says why.
TEST(RunChild, SaysHowItEnded) {
  TempDir t;
  struct Case {
    const char* body;
    bool ok;
    const char* reason;
  };
  for (const Case& c :
       {Case{"cat >\"$0.in\"\n", true, ""}, Case{"exit 3\n", false, "exit status 3"},
        Case{"kill -ABRT $$\n", false, "killed by signal 6"}}) {
    WriteScript(t.path() + "/hook", c.body);
    ChildJob job;
    job.argv = {t.path() + "/hook"};
    job.input = std::string("the mail\n");
    ChildOutcome outcome = RunChild(job);
    EXPECT_EQ(outcome.ok, c.ok) << c.body;
    EXPECT_EQ(outcome.reason, c.reason) << c.body;
  }
  EXPECT_EQ(ReadText(t.path() + "/hook.in"), "the mail\n");
  ChildJob missing;
  missing.argv = {t.path() + "/missing"};
  EXPECT_EQ(RunChild(missing).reason, "cannot run: No such file or directory");
}

}  // namespace
}  // namespace tolvamon
