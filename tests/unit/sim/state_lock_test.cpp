/*
 * Checks the lock that gives a state folder to one daemon at a time. Take locks daemon.lock in the
 * folder, writes the process ID into it, and returns an empty string or the text of the refusal,
 * which names the holder if the file has a readable ID. Each test works in a temporary folder of
 * its own, and the messages are compared whole.
 */
#include "state_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace sim {
namespace {

namespace fs = std::filesystem;

class StateLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/tolva_lock_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string LockFile() const { return dir_ + "/daemon.lock"; }
  std::string Read() const {
    std::ifstream in(LockFile());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dir_;
};

TEST_F(StateLockTest, OneHolderAtATimeNamedByItsProcessId) {
  const std::string pid = std::to_string(getpid());
  {
    // Lives in an inner block so that its destructor gives up the lock before the last part of the
    // test.
    StateLock first;
    ASSERT_EQ(first.Take(dir_), "");
    EXPECT_EQ(Read(), pid + "\n");
    // Locks of one file opened twice exclude each other within one process too.
    StateLock second;
    EXPECT_EQ(second.Take(dir_),
              "state folder " + dir_ + " is in use by another daemon (PID " + pid + ")");
    // A refused attempt must leave the holder's ID in the file untouched.
    EXPECT_EQ(Read(), pid + "\n");
  }
  // Released with its holder; the next holder writes its ID over what an earlier one left.
  std::ofstream(LockFile()) << "4194304123\n";
  StateLock again;
  EXPECT_EQ(again.Take(dir_), "");
  // The old text has ten digits, more than a Linux process ID, so leftovers would show here if the
  // file were not cut first.
  EXPECT_EQ(Read(), pid + "\n");
}

TEST_F(StateLockTest, RefusalsNameWhatStandsInTheWay) {
  struct Case {
    std::string what;
    std::function<void(const std::string& dir, int* held)> setup;
    std::string want;  // "<dir>" stands for the folder
  };
  // Another holder that has not written its ID (yet): the file holds something else.
  auto held_with = [](const std::string& text) {
    // Captures the text by value, since the function outlives the argument it was made from.
    return [text](const std::string& dir, int* held) {
      std::ofstream(dir + "/daemon.lock") << text;
      *held = ::open((dir + "/daemon.lock").c_str(), O_RDONLY | O_CLOEXEC);
      // Locks made with flock belong to the open file, so this one shuts out StateLock even from
      // the same process.
      ASSERT_EQ(::flock(*held, LOCK_EX | LOCK_NB), 0);
    };
  };
  const Case cases[] = {
      {"holder without an ID", held_with(""), "state folder <dir> is in use by another daemon"},
      {"holder with foreign text", held_with("pid=12\n"),
       "state folder <dir> is in use by another daemon"},
      {"a folder in the file's place",
       [](const std::string& dir, int*) { fs::create_directory(dir + "/daemon.lock"); },
       "cannot open <dir>/daemon.lock: Is a directory"},
      {"a link in the file's place",
       [](const std::string& dir, int*) { fs::create_symlink("/dev/null", dir + "/daemon.lock"); },
       "cannot open <dir>/daemon.lock: Too many levels of symbolic links"},
      {"no folder", [](const std::string& dir, int*) { fs::remove_all(dir); },
       "cannot open <dir>/daemon.lock: No such file or directory"},
  };
  for (const Case& c : cases) {
    // Setups may put a folder or link in the file's place or remove the folder itself, so each
    // case starts from a new one.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    int held = -1;
    c.setup(dir_, &held);
    std::string want = c.want;
    want.replace(want.find("<dir>"), 5, dir_);
    StateLock lock;
    EXPECT_EQ(lock.Take(dir_), want) << c.what;
    // Closed only after Take has been tried, because closing releases the lock.
    if (held >= 0) ::close(held);
  }
}

}  // namespace
}  // namespace sim
