// DataStream::OpenFile through symbolic links: each link on the way is judged in its own folder,
// a dangling link of one's own leads to the file made, and the process's own descriptors under
// /proc lead to the pipe they hold.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/data_stream.h"

namespace {

namespace fs = std::filesystem;

class DataStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/data-stream-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes `text` to `path` as a command's data file; the error text, "" on success.
  static std::string Write(const std::string& path, const std::string& text,
                           const os::DataStream::FileOptions& options = {}) {
    auto out = os::DataStream::OpenFile(path, options);
    if (!out.ok()) return out.error->message();
    *out.value << text;
    auto err = out.value->Finish();
    return err ? err->message() : "";
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
};

// A link of one's own that leads on to another user's link in a sticky folder: the second is
// refused as if it had been named, and the file behind it is untouched.
TEST_F(DataStreamTest, EveryLinkOnTheWayIsJudged) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
  const std::string sticky = dir_ + "/sticky";
  fs::create_directory(sticky);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  std::ofstream(dir_ + "/secret") << "kept\n";
  fs::create_symlink("../secret", sticky + "/planted");
  ASSERT_EQ(::lchown((sticky + "/planted").c_str(), 65534, 65534), 0);
  fs::create_symlink("sticky/planted", dir_ + "/mine");
  EXPECT_EQ(Write(dir_ + "/mine", "data\n"),
            "refusing to follow " + dir_ + "/sticky/planted" +
                ": a link owned by another user in a folder others can write to");
  EXPECT_EQ(Read(dir_ + "/secret"), "kept\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(sticky), fs::directory_iterator()), 1);
}

// A dangling link of one's own leads to a new file, made with the new file's bits; the link stays.
TEST_F(DataStreamTest, OwnDanglingLinkLeadsToTheFileMade) {
  fs::create_directory(dir_ + "/sub");
  fs::create_symlink("sub/made", dir_ + "/link");
  os::DataStream::FileOptions options;
  options.new_mode = 0644;
  const mode_t old_umask = ::umask(077);
  EXPECT_EQ(Write(dir_ + "/link", "data\n", options), "");
  ::umask(old_umask);
  EXPECT_EQ(Read(dir_ + "/sub/made"), "data\n");
  EXPECT_TRUE(fs::is_symlink(dir_ + "/link"));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/sub/made").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// /proc/self/fd/N of a pipe leads to the pipe, which has no path; a FIFO without a reader is
// refused at once when the caller does not wait for one.
TEST_F(DataStreamTest, PipesThroughProcAndFifosWithoutAReader) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_EQ(Write("/proc/self/fd/" + std::to_string(p[1]), "through the pipe\n"), "");
  ::close(p[1]);
  char buf[64] = {};
  EXPECT_EQ(::read(p[0], buf, sizeof buf - 1), 17);
  EXPECT_STREQ(buf, "through the pipe\n");
  ::close(p[0]);

  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  os::DataStream::FileOptions no_wait;
  no_wait.wait_for_reader = false;
  EXPECT_EQ(Write(fifo, "x", no_wait), "open " + fifo + ": no such device or address");
}

}  // namespace
