#include "mdutil/md_lock.h"

#include <fcntl.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "fake_host.h"
#include "mdutil/md_config.h"

namespace mdutil_test {
namespace {

using mdutil::MDLock;

class MDLockTest : public MDHostTest {
 protected:
  std::string LockFile() const { return host_.Path("/var/lock/tolva_md.lock"); }
};

TEST_F(MDLockTest, CreatesTheLockFileAndLetsGoAtScopeEnd) {
  {
    auto lock = MDLock::Acquire();
    ASSERT_TRUE(lock.ok()) << lock.error->message();
    EXPECT_TRUE(lock.value.held());
    EXPECT_TRUE(std::filesystem::is_regular_file(LockFile()));
  }
  auto again = MDLock::Acquire();
  EXPECT_TRUE(again.ok());
}

TEST_F(MDLockTest, TakenOnlyOncePerProcess) {
  auto first = MDLock::Acquire();
  ASSERT_TRUE(first.ok());
  auto second = MDLock::Acquire();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error->code(), 9u);
  EXPECT_EQ(second.error->message(),
            "Failed to lock MD config: " + LockFile() + " is already held by this process");

  // Moving hands the lock over; the moved-from object lets go of nothing.
  MDLock moved = std::move(first.value);
  EXPECT_TRUE(moved.held());
  EXPECT_FALSE(first.value.held());
  first.value.Release();
  EXPECT_FALSE(MDLock::Acquire().ok());

  moved.Release();
  EXPECT_FALSE(moved.held());
  EXPECT_TRUE(MDLock::Acquire().ok());
}

TEST_F(MDLockTest, ErrorsNameTheLockFile) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string reason;
  } cases[] = {
      {"no lock folder", [&] { host_.Remove("/var/lock"); }, "no such file or directory"},
      {"lock folder is a file",
       [&] {
         host_.Remove("/var/lock");
         host_.Write("/var/lock", "");
       },
       "not a directory"},
      {"lock file is a link", [&] { host_.Symlink("/etc/passwd", "/var/lock/tolva_md.lock"); },
       "too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.Remove("/var/lock");
    std::filesystem::create_directories(host_.Path("/var/lock"));
    c.setup();
    auto lock = MDLock::Acquire();
    ASSERT_FALSE(lock.ok());
    EXPECT_EQ(lock.error->code(), 9u);
    EXPECT_EQ(lock.error->message(),
              "Failed to lock MD config: open " + LockFile() + ": " + c.reason);
  }
  // A failed attempt leaves nothing held.
  host_.Remove("/var/lock");
  std::filesystem::create_directories(host_.Path("/var/lock"));
  EXPECT_TRUE(MDLock::Acquire().ok());
}

TEST_F(MDLockTest, WithoutRights) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  // Let another user reach the lock folder, but not write in it.
  for (auto p = std::filesystem::path(host_.root()); p != p.parent_path(); p = p.parent_path()) {
    if (p.string().size() <= std::filesystem::temp_directory_path().string().size()) break;
    ::chmod(p.c_str(), 0755);
  }
  ::chmod(host_.Path("/var").c_str(), 0755);
  ::chmod(host_.Path("/var/lock").c_str(), 0755);
  auto as_nobody = [] {
    return RunInChild([] {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::string("setuid failed");
      auto lock = MDLock::Acquire();
      return lock.ok() ? std::string("held") : lock.error->message();
    });
  };
  EXPECT_EQ(as_nobody(), "Failed to lock MD config: open " + LockFile() + ": permission denied");

  // A lock file made by another user serves without write access.
  ASSERT_TRUE(MDLock::Acquire().ok());
  EXPECT_EQ(as_nobody(), "held");
}

// A process that takes the lock with `take` and holds it for `hold_ms` (the lock goes with the
// process); returned once it holds it, or -1 when it could not take it.
pid_t HoldInChild(const std::function<bool()>& take, int hold_ms) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    char c = take() ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    ::usleep(static_cast<useconds_t>(hold_ms) * 1000);
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  const bool held = ::read(ready[0], &c, 1) == 1 && c == 'y';
  ::close(ready[0]);
  if (!held && pid > 0) ::waitpid(pid, nullptr, 0);
  return held ? pid : -1;
}

TEST_F(MDLockTest, ExcludesOtherProcesses) {
  pid_t pid = HoldInChild(
      [] {
        static base::Result<MDLock> lock = MDLock::Acquire();  // held until the process ends
        return lock.ok();
      },
      300);
  ASSERT_GT(pid, 0);
  auto start = std::chrono::steady_clock::now();
  auto lock = MDLock::Acquire();
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(lock.ok());
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Anyone may open the lock file and hold its lock: the wait for it ends, and says why.
TEST_F(MDLockTest, AnotherUsersHoldIsWaitedForABoundedTime) {
  { ASSERT_TRUE(MDLock::Acquire().ok()); }  // makes the lock file
  // As another user can: read-only, and held for longer than the test waits.
  const std::string file = LockFile();
  pid_t pid = HoldInChild(
      [&] {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
      },
      20000);
  ASSERT_GT(pid, 0);
  auto start = std::chrono::steady_clock::now();
  auto lock = MDLock::Acquire(std::chrono::milliseconds(300));
  auto waited = std::chrono::steady_clock::now() - start;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error->message(), "Failed to lock MD config: " + LockFile() +
                                       " is held by another process: gave up after 0.3 s");
  EXPECT_EQ(lock.error->code(), 9u);
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(5));
  // The process may take it again once the holder is gone.
  EXPECT_TRUE(MDLock::Acquire(std::chrono::milliseconds(300)).ok());
}

// Processes that each delete their own groups at the same time lose none of the others' work.
TEST_F(MDLockTest, ConcurrentDeletesLoseNothing) {
  constexpr int kProcesses = 8;
  constexpr int kGroupsEach = 5;
  constexpr int kKept = 6;
  tvapi::MDConfig config;
  const int groups = kProcesses * kGroupsEach + kKept;
  for (int g = 0; g < groups; ++g) {
    const int dg = 4 + g;
    auto& group = (*config.mutable_dg_map())[static_cast<uint32_t>(dg)];
    group.set_id(dg);
    group.set_mode("RAID1");
    for (int k = 0; k < 2; ++k) {
      const int pd = 100 + 2 * g + k;
      (*group.mutable_pds())[pd] = DriveNQN(pd);
      (*config.mutable_pd_map())[static_cast<uint32_t>(pd)] = MakePD(pd, DriveNQN(pd), dg);
    }
    (*group.mutable_vds())[0] = MakeVD(0, dg, ArrayUUID(121));
  }
  (*config.mutable_pd_map())[40] = MakePD(40, DriveNQN(1), -1);
  host_.WriteConfig(config);

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kGroupsEach; ++i) {
        // Interleave: process p deletes groups p, p + kProcesses, ...
        if (mdutil::DeleteDG(static_cast<uint32_t>(4 + p + i * kProcesses))) ++failures;
      }
      ::_exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid;
  }

  tvapi::MDConfig want = config;
  for (int g = 0; g < kProcesses * kGroupsEach; ++g) {
    want.mutable_dg_map()->erase(static_cast<uint32_t>(4 + g));
    want.mutable_pd_map()->erase(static_cast<uint32_t>(100 + 2 * g));
    want.mutable_pd_map()->erase(static_cast<uint32_t>(100 + 2 * g + 1));
  }
  EXPECT_EQ(host_.ReadConfig().dg_map_size(), kKept);
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(host_.ReadConfig(), want));
}

}  // namespace
}  // namespace mdutil_test
