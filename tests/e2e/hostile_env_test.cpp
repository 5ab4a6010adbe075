// The tool in a hostile environment: a log folder it cannot write, a full disk (a file-size limit,
// a small tmpfs), links where it keeps files, an operator without root's rights, a proxy named in
// the environment, and a check that nothing outside the host root, the product root and the
// system's own files is touched.
#include <arpa/inet.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "crash_content.h"
#include "crash_kill.h"
#include "harness.h"
#include "md_fixture.h"
#include "restore_drives.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using google::protobuf::util::MessageDifferencer;

constexpr int kQuick = 20000;
constexpr char kSetpriv[] = "/usr/bin/setpriv";
constexpr char kPrlimit[] = "/usr/bin/prlimit";

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The one line of a log write failure: "<time> write error: <reason>".
void ExpectOneWriteError(const RunResult& r, const std::string& reason) {
  EXPECT_EQ(Lines(r.err), 1) << r.err;
  EXPECT_NE(r.err.find(" write error: " + reason + "\n"), std::string::npos) << r.err;
}

bool CanSwitchUser() { return geteuid() == 0 && access(kSetpriv, X_OK) == 0; }

// `args` of tolvactl as the unprivileged user nobody.
RunResult AsNobody(Sandbox& sb, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kSetpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                   TolvactlPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, sb.env(), {{}, kQuick, ""});
}

// Lets others into the sandbox's folders (mkdtemp makes them the owner's alone).
void OpenToOthers(const Sandbox& sb) {
  for (const std::string& dir : {sb.dir(), sb.program_files(), sb.product_root()}) {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  }
}

// A tmpfs of `kib` KiB mounted on `dir` for the life of the object.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& dir, int kib, const std::string& extra = "") : dir_(dir) {
    fs::create_directories(dir);
    const std::string options = "size=" + std::to_string(kib) + "k" + extra;
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Fills the file system up with one file.
  void Fill() const {
    std::ofstream out(dir_ + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 1 << 16 && out; ++i) out.write(block.data(), block.size());
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

TEST(HostileEnvironment, LogFolderThatCannotBeWrittenCostsOneLine) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root and setpriv to run as another user";
  const std::string welcome = "Welcome to Vantorix";
  {
    // No log folder, and the product root is root's: it cannot be made.
    Sandbox sb;
    OpenToOthers(sb);
    RunResult r = AsNobody(sb, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(welcome, 0), 0u) << r.out;
    ExpectOneWriteError(r, "can't make directories for new logfile: mkdir " + sb.product_root() +
                               "/logs: permission denied");
    EXPECT_FALSE(fs::exists(sb.product_root() + "/logs"));
  }
  {
    // The folder is there, read-only to the operator.
    Sandbox sb;
    OpenToOthers(sb);
    fs::create_directories(sb.product_root() + "/logs");
    fs::permissions(sb.product_root() + "/logs",
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    RunResult r = AsNobody(sb, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(welcome, 0), 0u) << r.out;
    ExpectOneWriteError(r, "can't open new logfile: open " + sb.log_path() + ": permission denied");
    EXPECT_TRUE(fs::is_empty(sb.product_root() + "/logs"));
  }
  {
    // Even root cannot write a read-only file system.
    Sandbox sb;
    SmallTmpfs ro(sb.product_root() + "/logs", 64, ",ro");
    if (!ro.mounted()) return;
    RunResult r = sb.TolvactlWith({}, {{}, kQuick, ""});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(welcome, 0), 0u) << r.out;
    ExpectOneWriteError(
        r, "can't open new logfile: open " + sb.log_path() + ": read-only file system");
  }
}

// A command under a file-size limit of `bytes` (RLIMIT_FSIZE): a write past it fails with EFBIG.
RunResult Limited(Sandbox& sb, int bytes, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kPrlimit, "--fsize=" + std::to_string(bytes), "--",
                                   TolvactlPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  if (sb.daemon_port() > 0) {
    argv.push_back("--daemon-port");
    argv.push_back(std::to_string(sb.daemon_port()));
  }
  return RunProcess(argv, sb.env(), {{}, kQuick, ""});
}

TEST(HostileEnvironment, FileSizeLimitFailsTheWriteNotTheProcess) {
  if (access(kPrlimit, X_OK) != 0) GTEST_SKIP() << "needs prlimit (util-linux)";
  constexpr int kLimit = 16 << 10;
  Sandbox sb;
  // The log: already at the limit, its line cannot be added; the command goes on.
  fs::create_directories(sb.product_root() + "/logs");
  { std::ofstream(sb.log_path()) << std::string(kLimit, 'x'); }
  RunResult r = Limited(sb, kLimit, {});
  EXPECT_EQ(r.status, 0) << "ended by a signal?";
  EXPECT_EQ(r.out.rfind("Welcome to Vantorix", 0), 0u) << r.out;
  ExpectOneWriteError(r, "write " + sb.log_path() + ": file too large");
  EXPECT_EQ(fs::file_size(sb.log_path()), static_cast<uintmax_t>(kLimit));
  fs::resize_file(sb.log_path(), 0);

  // The MD record: the new one is larger than the limit; the old one stays whole.
  sb.StartDaemon({"--drives", "0"});
  fs::create_directories(sb.host_root() + "/var/lock");
  const tvapi::MDConfig before = crash::GroupsFrom(crash::kFirstGroup);
  md_fixture::WriteMDConfig(sb.host_root(), before);
  r = Limited(sb, kLimit, {"delete", "dg", "4"});
  EXPECT_EQ(r.status, 1001 & 0xff) << r.err;
  const std::regex md_failure(
      "Delete drive group failed: Failed to delete some DGs\\.\nDelete drive group DG4 failed: "
      "write " +
      sb.host_root() + R"(/etc/tolva/\.tolva_md\.conf\.[0-9a-f]{8}: file too large\n)");
  EXPECT_TRUE(std::regex_match(r.err, md_failure)) << r.err;
  tvapi::MDConfig after;
  ASSERT_TRUE(after.ParseFromString(ReadFile(sb.host_root() + md_fixture::kMDConfigPath)));
  EXPECT_TRUE(MessageDifferencer::Equals(after, before));
  EXPECT_EQ(Entries(sb.host_root() + "/etc/tolva"), std::vector<std::string>{"tolva_md.conf"});
  sb.StopDaemon();

  // The restored configuration: the old file stays whole.
  MakeConfFolder(sb);
  { std::ofstream(ConfPath(sb)) << crash::SavedConf(1).SerializeAsString(); }
  RecordFields fields;
  fields.config = crash::SavedConf(2).SerializeAsString();
  AddImageDrive(sb, "nvme0n1", 80 * kMiB, EncodeRecord(fields));
  r = Limited(sb, kLimit, {"restore", "config", "--auto"});
  EXPECT_EQ(r.status, 9) << r.err;
  const std::regex conf_failure(
      "Restore config failed: Failed to export tolva config, err = write " + sb.product_root() +
      R"(/conf/\.tolva\.conf\.[0-9a-f]{8}: file too large\n)");
  EXPECT_TRUE(std::regex_match(r.err, conf_failure)) << r.err;
  EXPECT_EQ(ReadFile(ConfPath(sb)), crash::SavedConf(1).SerializeAsString());
  EXPECT_EQ(Entries(sb.product_root() + "/conf"), std::vector<std::string>{"tolva.conf"});
}

TEST(HostileEnvironment, FullFileSystemFailsTheWriteNotTheProcess) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  Sandbox sb;
  SmallTmpfs full(sb.product_root(), 256);
  if (!full.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  MakeConfFolder(sb);
  fs::create_directories(sb.product_root() + "/logs");
  { std::ofstream(ConfPath(sb)) << crash::SavedConf(1).SerializeAsString(); }
  RecordFields fields;
  fields.config = crash::SavedConf(2).SerializeAsString();
  AddImageDrive(sb, "nvme0n1", 80 * kMiB, EncodeRecord(fields));
  full.Fill();

  RunResult r = sb.TolvactlWith({"restore", "config", "--auto"}, {{}, kQuick, ""});
  EXPECT_EQ(r.status, 9) << r.err;
  // The log's one line, and the command's own failure.
  const std::regex expected(R"(\S+ \S+ \S+ \S+ write error: write )" + sb.log_path() +
                            ": no space left on device\nRestore config failed: Failed to export "
                            "tolva config, err = write " +
                            sb.product_root() +
                            R"(/conf/\.tolva\.conf\.[0-9a-f]{8}: no space left on device\n)");
  EXPECT_TRUE(std::regex_match(r.err, expected)) << r.err;
  EXPECT_EQ(ReadFile(ConfPath(sb)), crash::SavedConf(1).SerializeAsString());
  EXPECT_EQ(Entries(sb.product_root() + "/conf"), std::vector<std::string>{"tolva.conf"});
}

TEST(HostileEnvironment, LinksWhereTheMDFilesBelongAreNotWrittenThrough) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "0"});
  fs::create_directories(sb.host_root() + "/var/lock");
  fs::create_directories(sb.host_root() + "/etc/tolva");
  const tvapi::MDConfig before = crash::GroupsFrom(crash::kFirstGroup);
  // The record is a link: it is read through (inside the host root) and replaced, not written.
  const std::string kept = sb.host_root() + "/srv/record";
  fs::create_directories(sb.host_root() + "/srv");
  { std::ofstream(kept, std::ios::binary) << before.SerializeAsString(); }
  fs::create_symlink("/srv/record", sb.host_root() + md_fixture::kMDConfigPath);
  RunResult r = sb.Tolvactl({"delete", "dg", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(kept), before.SerializeAsString());
  EXPECT_FALSE(fs::is_symlink(sb.host_root() + md_fixture::kMDConfigPath));
  tvapi::MDConfig after;
  ASSERT_TRUE(after.ParseFromString(ReadFile(sb.host_root() + md_fixture::kMDConfigPath)));
  EXPECT_TRUE(MessageDifferencer::Equals(after, crash::GroupsFrom(crash::kFirstGroup + 1)));

  // The lock is a dangling link: refused, and its target is not made.
  md_fixture::WriteMDConfig(sb.host_root(), before);
  fs::remove(sb.host_root() + "/var/lock/tolva_md.lock");
  fs::create_symlink(sb.dir() + "/made-through-the-lock",
                     sb.host_root() + "/var/lock/tolva_md.lock");
  r = sb.Tolvactl({"delete", "dg", "4"});
  EXPECT_EQ(r.status, 1001 & 0xff) << r.err;
  EXPECT_NE(r.err.find("Delete drive group DG4 failed: Failed to lock MD config: open " +
                       sb.host_root() + "/var/lock/tolva_md.lock: "),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(sb.dir() + "/made-through-the-lock"));
  ASSERT_TRUE(after.ParseFromString(ReadFile(sb.host_root() + md_fixture::kMDConfigPath)));
  EXPECT_TRUE(MessageDifferencer::Equals(after, before));
}

TEST(HostileEnvironment, OperatorWithoutRootFindsTheRootDaemon) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root and setpriv to run as another user";
  Sandbox sb;
  OpenToOthers(sb);
  fs::create_directories(sb.product_root() + "/logs");
  fs::permissions(sb.product_root() + "/logs", fs::perms::all);
  sb.StartDaemon({"--drives", "2"});
  ASSERT_EQ(sb.Tolvactl({"create", "pd", "/dev/nvme0n1", "-q"}).status, 0);
  // The log that root's run made, open to the operator too.
  fs::permissions(sb.log_path(), fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                    fs::perms::others_exec));
  // root's daemon: its /proc/<pid>/exe is closed to nobody, so only its command line names it.
  RunResult r = AsNobody(
      sb, {"list", "pd", "--format", "json", "--daemon-port", std::to_string(sb.daemon_port())});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "List physical drive successfully.\n");
  EXPECT_NE(r.out.find("\"Devpath\": \"/dev/nvme0n1\""), std::string::npos) << r.out;
}

// A socket listening on localhost that never accepts: a proxy that never answers.
class DeafListener {
 public:
  DeafListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~DeafListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  DeafListener(const DeafListener&) = delete;
  DeafListener& operator=(const DeafListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The daemon is on this machine: a proxy in the operator's environment never carries the calls
// (through one that does not answer, the dial would time out and the running daemon be reported as
// not running).
TEST(HostileEnvironment, ProxyInTheEnvironmentIsNotUsedForTheDaemon) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "2"});
  DeafListener proxy;
  ASSERT_GT(proxy.port(), 0);
  const std::string expected = sb.Tolvactl({"list", "nvme_drive", "--format", "json"}).out;
  ASSERT_NE(expected.find("/dev/nvme1n1"), std::string::npos) << expected;
  for (const char* var : {"grpc_proxy", "https_proxy", "http_proxy"}) {
    SCOPED_TRACE(var);
    sb.env()[var] = "http://127.0.0.1:" + std::to_string(proxy.port());
    RunResult r = sb.TolvactlWith({"list", "nvme_drive", "--format", "json"}, {{}, kQuick, ""});
    sb.env().erase(var);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "List nvme drive successfully.\n");
    EXPECT_EQ(r.out, expected);
  }
}

}  // namespace
}  // namespace e2e
