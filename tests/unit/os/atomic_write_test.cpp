// RootedFs::WriteFileAtomic and the temporaries of writers that were killed in the middle of a
// write: the next write of the same file removes them, and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os/host_fs.h"

namespace {

namespace fs = std::filesystem;

class AtomicWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/atomic-write-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

TEST_F(AtomicWriteTest, LeavesOnlyTheFile) {
  const os::RootedFs files("");
  ASSERT_FALSE(files.WriteFileAtomic(Path("conf"), "one", 0640, false));
  ASSERT_FALSE(files.WriteFileAtomic(Path("conf"), "two", 0640, false));
  EXPECT_EQ(Read("conf"), "two");
  EXPECT_EQ(Names(), std::vector<std::string>{"conf"});
  struct stat st {};
  ASSERT_EQ(::stat(Path("conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(AtomicWriteTest, NextWriteRemovesTheTemporariesOfDeadWritersOnly) {
  // What killed writers left: temporaries of this file, whose locks nobody holds.
  Put(".conf.0badf00d", "half");
  Put(".conf.deadbeef", "half");
  // A writer still at work holds the lock of its temporary.
  Put(".conf.12345678", "busy");
  int busy = ::open(Path(".conf.12345678").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);
  // Not temporaries of this file: other names, another file's, a folder.
  Put(".conf.DEADBEEF", "x");
  Put(".conf.dead", "x");
  Put(".conf.deadbeef0", "x");
  Put(".other.deadbeef", "x");
  Put("conf.deadbeef", "x");
  fs::create_directory(Path(".conf.cafecafe"));

  ASSERT_FALSE(os::RootedFs(dir_).WriteFileAtomic("/conf", "new", 0644, false));
  EXPECT_EQ(Read("conf"), "new");
  EXPECT_EQ(Names(), (std::vector<std::string>{".conf.12345678", ".conf.DEADBEEF", ".conf.cafecafe",
                                               ".conf.dead", ".conf.deadbeef0", ".other.deadbeef",
                                               "conf", "conf.deadbeef"}));
  EXPECT_EQ(Read(".conf.12345678"), "busy");
  ::close(busy);
  // Once its writer is gone, the next write removes it too.
  ASSERT_FALSE(os::RootedFs(dir_).WriteFileAtomic("/conf", "newer", 0644, false));
  EXPECT_FALSE(fs::exists(Path(".conf.12345678")));
}

TEST_F(AtomicWriteTest, TemporaryBehindALinkIsNotFollowed) {
  const std::string outside = dir_ + "-outside";
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, Path(".conf.0badf00d"));
  ASSERT_FALSE(os::RootedFs("").WriteFileAtomic(Path("conf"), "new", 0644, false));
  EXPECT_TRUE(fs::is_symlink(Path(".conf.0badf00d")));
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  fs::remove(outside);
}

// Writers of one file at once never take each other's temporary for a dead writer's.
TEST_F(AtomicWriteTest, ConcurrentWritersAllSucceed) {
  constexpr int kWriters = 4;
  constexpr int kWrites = 150;
  std::vector<std::thread> writers;
  std::vector<int> failures(kWriters, 0);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      const os::RootedFs files("");
      for (int i = 0; i < kWrites; ++i) {
        if (files.WriteFileAtomic(Path("conf"), std::string(100, static_cast<char>('a' + w)), 0644,
                                  false)) {
          ++failures[w];
        }
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
  EXPECT_EQ(Names(), std::vector<std::string>{"conf"});
  const std::string text = Read("conf");
  ASSERT_EQ(text.size(), 100u);
  EXPECT_EQ(text, std::string(100, text[0]));
}

}  // namespace
