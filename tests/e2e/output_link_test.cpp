// Output files named through symbolic links, run as root: a link that another user may have
// planted (in a sticky folder everyone writes to, or in another user's folder) is never followed,
// so the root-only file it leads to stays as it was; a link of the caller's own still leads to the
// file that is replaced, which keeps its permission bits.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
const char kRootOnly[] = "root only\n";
// A fixed window: the same list each time it is asked for.
const std::vector<std::string> kEvents = {
    "list", "event", "--start-time", "2000-01-01 00:00:00", "--end-time", "2100-01-01 00:00:00"};

RunResult Tolvamon(Sandbox& sb, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {TOLVAMON_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--daemon-port", std::to_string(sb.daemon_port())});
  return RunProcess(argv, sb.env());
}

struct Layout {
  const char* what;
  mode_t folder_mode;
  uid_t folder_owner;
  uid_t link_owner;
  bool followed;
};

TEST(OutputThroughALink, AnotherUsersLinkIsRefusedTheCallersIsFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
  Sandbox sb;
  sb.StartDaemon({"--drives", "1"});
  const std::string listed = sb.Tolvactl(kEvents).out;
  ASSERT_NE(listed, "");
  const std::string refusal = ": a link owned by another user in a folder others can write to\n";
  const Layout layouts[] = {
      {"sticky folder, another user's link", 01777, 0, kNobody, false},
      {"another user's folder and link", 0755, kNobody, kNobody, false},
      {"sticky folder, the caller's link", 01777, 0, 0, true},
      {"the caller's folder and link", 0755, 0, 0, true},
  };
  const std::string private_dir = sb.dir() + "/private";
  fs::create_directory(private_dir);
  int n = 0;
  for (const Layout& l : layouts) {
    for (const bool tolvamon : {false, true}) {
      SCOPED_TRACE(std::string(l.what) + (tolvamon ? ", tolvamon metrics" : ", tolvactl"));
      const std::string folder = sb.dir() + "/folder" + std::to_string(++n);
      const std::string target = private_dir + "/target" + std::to_string(n);
      const std::string link = folder + "/out";
      std::ofstream(target) << kRootOnly;
      ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
      fs::create_directory(folder);
      ASSERT_EQ(::chmod(folder.c_str(), l.folder_mode), 0);
      ASSERT_EQ(::chown(folder.c_str(), l.folder_owner, l.folder_owner), 0);
      fs::create_symlink(target, link);
      ASSERT_EQ(::lchown(link.c_str(), l.link_owner, l.link_owner), 0);

      std::vector<std::string> args = {"metrics", "--output", link};
      RunResult r;
      if (tolvamon) {
        r = Tolvamon(sb, args);
      } else {
        args = kEvents;
        args.insert(args.end(), {"--output", link});
        r = sb.Tolvactl(args);
      }
      EXPECT_EQ(r.out, "");
      if (!l.followed) {
        EXPECT_EQ(r.err, (tolvamon ? "tolvamon metrics: " : "List event failed: ") +
                             std::string("refusing to follow ") + link + refusal);
        EXPECT_EQ(r.status, tolvamon ? 1 : 2);
        EXPECT_TRUE(ReadFile(target) == kRootOnly) << "the file the link leads to was replaced";
      } else if (tolvamon) {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(ReadFile(target).rfind("# HELP tolvamon_collect_success ", 0), 0u);
      } else {
        EXPECT_EQ(r.err, "List event successfully.\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(ReadFile(target), listed);
      }
      // The target keeps its bits and owner; the link stays, and nothing is left beside it.
      struct stat st {};
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(fs::read_symlink(link), target);
      EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
  }
}

}  // namespace
}  // namespace e2e
