// kill -9 at random moments during the tool's own writes: the MD record saved and groups deleted
// from it, the restored daemon configuration, the mount drop-ins, the log's rotation. After every
// kill each file decodes and holds either the old or the new content, and at most the one temporary
// of the killed writer lies beside it, which the next write of the same file removes.
//
// The tight loops run crash_writer, which performs one write after another through the real
// modules and reports each one done; the real tolvactl is killed the same way where its own
// course matters (delete dg, restore config, update mount_dependency, the log line that rotates
// the log).
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "crash_content.h"
#include "crash_kill.h"
#include "harness.h"
#include "md_fixture.h"
#include "os/host_fs.h"
#include "restore_drives.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using google::protobuf::util::MessageDifferencer;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// What the kills of one case found, printed at its end.
struct Tally {
  const char* what;
  int kills = 0;
  int old_content = 0;
  int new_content = 0;
  int temporaries = 0;  // kills after which the killed writer's temporary lay beside the file
  ~Tally() {
    std::printf(
        "%s: %d kills; the old content %d times, the new one %d times; %d left a "
        "temporary, removed by the next write\n",
        what, kills, old_content, new_content, temporaries);
  }
};

std::string MDDir(const Sandbox& sb) { return sb.host_root() + "/etc/tolva"; }
std::string MDPath(const Sandbox& sb) { return sb.host_root() + md_fixture::kMDConfigPath; }

// At most the killed writer's own temporary lies beside `name`.
void CheckTemporaries(const std::string& dir, const std::string& name, Tally* tally) {
  auto tmps = Temporaries(dir, name);
  ASSERT_LE(tmps.size(), 1u) << "temporaries pile up beside " << name;
  tally->temporaries += static_cast<int>(tmps.size());
  for (const std::string& e : Entries(dir)) {
    if (e == name || (!tmps.empty() && e == tmps[0])) continue;
    if (e == "tolva_md.lock") continue;
    ADD_FAILURE() << "unexpected entry " << e << " beside " << name;
  }
}

// After the last kill, one whole write removes what the killed writers left.
void CheckCleanedByNextWrite(const os::RootedFs& fs, const std::string& path,
                             const std::string& bytes) {
  ASSERT_FALSE(fs.WriteFileAtomic(path, bytes, 0644, false));
  const std::string dir = fs.Real(os::DirName(path));
  EXPECT_TRUE(Temporaries(dir, os::LastPathElement(path)).empty());
}

template <class Message>
std::optional<Message> Decode(const std::string& path) {
  if (!fs::exists(path)) return std::nullopt;
  Message m;
  if (!m.ParseFromString(ReadFile(path))) {
    ADD_FAILURE() << path << " does not decode";
    return std::nullopt;
  }
  return m;
}

// A little over two writes of crash_writer `mode`, as measured in a sandbox of its own: the span
// after its "ready" over which the kills are spread.
microseconds WriterSpan(const std::vector<std::string>& mode) {
  Sandbox scratch;
  fs::create_directories(scratch.host_root() + "/var/lock");
  MakeConfFolder(scratch);
  md_fixture::WriteMDConfig(scratch.host_root(), crash::GroupsFrom(crash::kFirstGroup));
  std::vector<std::string> argv = {CrashWriterPath()};
  argv.insert(argv.end(), mode.begin(), mode.end());
  const auto period = milliseconds(400);
  KillRun run = RunAndKill(argv, scratch.env(), period, true);
  const auto each = std::chrono::duration_cast<microseconds>(period) /
                    static_cast<int64_t>(std::max<size_t>(1, run.lines.size()));
  std::printf("crash_writer %s: %zu writes in %lld ms\n", mode[0].c_str(), run.lines.size(),
              static_cast<long long>(period.count()));
  return each * 5 / 2;
}

// The number a crash_writer loop reported last, if any.
std::optional<uint64_t> LastNumber(const KillRun& run) {
  if (run.lines.empty()) return std::nullopt;
  return std::stoull(run.lines.back());
}

TEST(CrashConsistency, MDRecordSaves) {
  Sandbox sb;
  Tally tally{"MD record saves"};
  const microseconds span = WriterSpan({"md-save", "0"});
  auto random = KillRandom();
  std::optional<uint64_t> current;  // what the file holds
  for (int k = 0; k < 200; ++k) {
    const uint64_t first = current ? *current + 1 : 0;
    KillRun run = RunAndKill({CrashWriterPath(), "md-save", std::to_string(first)}, sb.env(),
                             Moment(random, span), true);
    ASSERT_TRUE(run.killed) << run.err;
    ++tally.kills;
    // The last save it reported is in the file, or the one after it that it did not report.
    const std::optional<uint64_t> old = run.lines.empty() ? current : LastNumber(run);
    auto config = Decode<tvapi::MDConfig>(MDPath(sb));
    if (!config) {
      ASSERT_FALSE(old) << "the record vanished";
      continue;
    }
    const std::string guid = config->pd_map().at(32).guid();
    const uint64_t n = std::stoull(guid.substr(guid.rfind(':') + 1));
    ASSERT_TRUE(n == (old ? *old + 1 : first) || (old && n == *old))
        << "holds save " << n << " after save " << (old ? std::to_string(*old) : "none");
    ASSERT_TRUE(MessageDifferencer::Equals(*config, crash::SavedMD(n))) << "save " << n;
    (old && n == *old ? tally.old_content : tally.new_content)++;
    current = n;
    CheckTemporaries(MDDir(sb), "tolva_md.conf", &tally);
  }
  CheckCleanedByNextWrite(os::RootedFs(sb.host_root()), md_fixture::kMDConfigPath,
                          crash::SavedMD(0).SerializeAsString());
}

// The first group left in a record of the delete loop (crash::kEndGroup: none).
int FirstGroup(const tvapi::MDConfig& config) {
  int first = crash::kEndGroup;
  for (const auto& [id, group] : config.dg_map()) first = std::min<int>(first, id);
  return first;
}

int NextGroup(int first) { return first == crash::kEndGroup ? crash::kFirstGroup : first + 1; }

TEST(CrashConsistency, MDGroupDeletes) {
  Sandbox sb;
  fs::create_directories(sb.host_root() + "/var/lock");
  md_fixture::WriteMDConfig(sb.host_root(), crash::GroupsFrom(crash::kFirstGroup));
  Tally tally{"MD group deletes"};
  const microseconds span = WriterSpan({"md-delete"});
  auto random = KillRandom();
  int current = crash::kFirstGroup;
  for (int k = 0; k < 200; ++k) {
    KillRun run =
        RunAndKill({CrashWriterPath(), "md-delete"}, sb.env(), Moment(random, span), true);
    ASSERT_TRUE(run.killed) << run.err;
    ++tally.kills;
    int old = current;
    if (!run.lines.empty()) {
      const std::string& last = run.lines.back();
      old = last == "F" ? crash::kFirstGroup : std::stoi(last.substr(2)) + 1;
    }
    auto config = Decode<tvapi::MDConfig>(MDPath(sb));
    ASSERT_TRUE(config) << "the record vanished";
    const int first = FirstGroup(*config);
    ASSERT_TRUE(first == old || first == NextGroup(old))
        << "starts at DG" << first << " where DG" << old << " or the next was due";
    // A group leaves with its drives, never half.
    ASSERT_TRUE(MessageDifferencer::Equals(*config, crash::GroupsFrom(first))) << "DG" << first;
    (first == old ? tally.old_content : tally.new_content)++;
    current = first;
    CheckTemporaries(MDDir(sb), "tolva_md.conf", &tally);
  }
  CheckCleanedByNextWrite(os::RootedFs(sb.host_root()), md_fixture::kMDConfigPath,
                          crash::GroupsFrom(crash::kFirstGroup).SerializeAsString());
}

TEST(CrashConsistency, RestoredConfigurationFile) {
  Sandbox sb;
  MakeConfFolder(sb);
  Tally tally{"restored configuration file"};
  const microseconds span = WriterSpan({"conf-save", "0"});
  auto random = KillRandom();
  std::optional<uint64_t> current;
  for (int k = 0; k < 200; ++k) {
    const uint64_t first = current ? *current + 1 : 1;
    KillRun run = RunAndKill({CrashWriterPath(), "conf-save", std::to_string(first)}, sb.env(),
                             Moment(random, span), true);
    ASSERT_TRUE(run.killed) << run.err;
    ++tally.kills;
    const std::optional<uint64_t> old = run.lines.empty() ? current : LastNumber(run);
    auto config = Decode<tvapi::TolvaConfig>(ConfPath(sb));
    if (!config) {
      ASSERT_FALSE(old) << "the configuration file vanished";
      continue;
    }
    const uint64_t n = config->config_epoch();
    ASSERT_TRUE(n == (old ? *old + 1 : first) || (old && n == *old))
        << "holds epoch " << n << " after " << (old ? std::to_string(*old) : "none");
    ASSERT_TRUE(MessageDifferencer::Equals(*config, crash::SavedConf(n))) << "epoch " << n;
    (old && n == *old ? tally.old_content : tally.new_content)++;
    current = n;
    CheckTemporaries(sb.product_root() + "/conf", "tolva.conf", &tally);
  }
  CheckCleanedByNextWrite(os::RootedFs(""), ConfPath(sb), crash::SavedConf(0).SerializeAsString());
}

// How long an undisturbed run of `args` takes: the span over which the kills are spread.
microseconds RunTime(const Sandbox& sb, const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  RunResult r = sb.Tolvactl(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - start);
}

std::vector<std::string> WithPort(const Sandbox& sb, std::vector<std::string> args) {
  args.insert(args.begin(), TolvactlPath());
  if (sb.daemon_port() > 0) {
    args.push_back("--daemon-port");
    args.push_back(std::to_string(sb.daemon_port()));
  }
  return args;
}

TEST(CrashConsistency, DeleteDriveGroupOfTheRealTool) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "0"});
  fs::create_directories(sb.host_root() + "/var/lock");
  const tvapi::MDConfig before = crash::GroupsFrom(crash::kFirstGroup);
  const tvapi::MDConfig after = crash::GroupsFrom(crash::kFirstGroup + 1);
  md_fixture::WriteMDConfig(sb.host_root(), before);
  const microseconds span = RunTime(sb, {"delete", "dg", "4"}) * 5 / 4;
  Tally tally{"delete dg of tolvactl"};
  auto random = KillRandom();
  for (int k = 0; k < 120; ++k) {
    md_fixture::WriteMDConfig(sb.host_root(), before);
    KillRun run = RunAndKill(WithPort(sb, {"delete", "dg", "4"}), sb.env(), Moment(random, span));
    if (!run.killed) {
      ASSERT_EQ(run.status, 0) << run.err;
    }
    ++tally.kills;
    auto config = Decode<tvapi::MDConfig>(MDPath(sb));
    ASSERT_TRUE(config) << "the record vanished";
    const bool old = MessageDifferencer::Equals(*config, before);
    ASSERT_TRUE(old || MessageDifferencer::Equals(*config, after)) << config->DebugString();
    ASSERT_TRUE(run.killed || !old) << "a finished delete left DG4";
    (old ? tally.old_content : tally.new_content)++;
    CheckTemporaries(MDDir(sb), "tolva_md.conf", &tally);
  }
  CheckCleanedByNextWrite(os::RootedFs(sb.host_root()), md_fixture::kMDConfigPath,
                          before.SerializeAsString());
}

TEST(CrashConsistency, RestoredConfigurationOfTheRealTool) {
  Sandbox sb;
  MakeConfFolder(sb);
  constexpr uint64_t kDrive = 80 * kMiB;
  auto publish = [&](uint64_t epoch) {
    RecordFields fields;
    fields.config = crash::SavedConf(epoch).SerializeAsString();
    AddImageDrive(sb, "nvme0n1", kDrive, EncodeRecord(fields));
  };
  publish(1);
  // The command reports the record it chose on standard output just before it writes the file;
  // the kills are spread from that moment on, past the check for a running daemon and the scan.
  const microseconds span = [&] {
    KillRun once = RunAndKill(WithPort(sb, {"restore", "config", "--auto"}), sb.env(),
                              std::chrono::seconds(20), true);
    EXPECT_FALSE(once.killed) << once.err;
    EXPECT_EQ(once.status, 0) << once.err;
    return once.lived * 5 / 4;
  }();
  uint64_t current = 1;
  Tally tally{"restore config of tolvactl"};
  auto random = KillRandom();
  // A daemon of another product root running on the same machine makes every run wait out the
  // dial of the daemon check first; the kills then stop at the time budget instead.
  const auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(25);
  for (uint64_t epoch = 2; epoch < 2 + 80 && std::chrono::steady_clock::now() < budget; ++epoch) {
    publish(epoch);
    KillRun run = RunAndKill(WithPort(sb, {"restore", "config", "--auto"}), sb.env(),
                             Moment(random, span), true);
    if (!run.killed) {
      ASSERT_EQ(run.status, 0) << run.err;
    }
    ++tally.kills;
    auto config = Decode<tvapi::TolvaConfig>(ConfPath(sb));
    ASSERT_TRUE(config) << "the configuration file vanished";
    const uint64_t n = config->config_epoch();
    ASSERT_TRUE(n == current || n == epoch)
        << "epoch " << n << " between " << current << " and " << epoch;
    ASSERT_TRUE(run.killed || n == epoch) << "a finished restore left the old file";
    ASSERT_TRUE(MessageDifferencer::Equals(*config, crash::SavedConf(n))) << "epoch " << n;
    (n == current ? tally.old_content : tally.new_content)++;
    current = n;
    CheckTemporaries(sb.product_root() + "/conf", "tolva.conf", &tally);
  }
  CheckCleanedByNextWrite(os::RootedFs(""), ConfPath(sb), crash::SavedConf(0).SerializeAsString());
}

// update mount_dependency killed while it writes and removes its drop-ins: the table turns
// between four mount points on virtual drives and none, so that each run adds or removes them
// all. After each kill every drop-in is absent or whole and at most the killed writer's
// temporary lies beside one; a run that finished left exactly what the table asks for.
TEST(CrashConsistency, MountDropInsOfTheRealTool) {
  Sandbox sb;
  fs::copy(fs::path(TV_MOUNT_FIXTURES) / "bin", sb.dir() + "/bin", fs::copy_options::recursive);
  sb.env()["PATH"] = sb.dir() + "/bin:/usr/bin:/bin";
  const std::string units = sb.host_root() + "/etc/systemd/system";
  fs::create_directories(units);
  fs::create_directories(sb.host_root() + "/dev");
  const std::vector<std::string> mounts = {"a", "b", "c", "d"};
  std::string four;
  for (size_t i = 0; i < mounts.size(); ++i) {
    const std::string dev = "/dev/tvd" + std::to_string(i) + "n1";
    std::ofstream(sb.host_root() + dev).close();
    four += dev + " /mnt/" + mounts[i] + " ext4 defaults 0 0\n";
  }
  const std::string none = "tmpfs /run/user tmpfs defaults 0 0\n";
  const std::string drop_in = "[Unit]\nBindsTo=tolva.service\nAfter=tolva.service\n";
  auto set_table = [&](const std::string& text) {
    std::ofstream(sb.host_root() + "/etc/fstab", std::ios::binary) << text;
  };
  sb.StartDaemon({"--drives", "0"});
  const std::vector<std::string> argv = WithPort(sb, {"update", "mount_dependency"});

  set_table(four);
  const microseconds span = [&] {
    KillRun once = RunAndKill(argv, sb.env(), std::chrono::seconds(20));
    EXPECT_FALSE(once.killed) << once.err;
    EXPECT_EQ(once.status, 0) << once.err;
    return once.lived * 5 / 4;
  }();
  Tally tally{"mount drop-ins of tolvactl"};
  auto random = KillRandom();
  for (int k = 0; k < 120; ++k) {
    const bool want = k % 2 == 1;
    set_table(want ? four : none);
    KillRun run = RunAndKill(argv, sb.env(), Moment(random, span));
    if (!run.killed) {
      ASSERT_EQ(run.status, 0) << run.err;
    }
    ++tally.kills;
    int present = 0, temporaries = 0;
    for (const std::string& m : mounts) {
      const std::string folder = units + "/mnt-" + m + ".mount.d";
      const std::string file = folder + "/override.conf";
      if (fs::exists(file)) {
        ++present;
        ASSERT_EQ(ReadFile(file), drop_in) << file;
      }
      for (const std::string& e : Entries(folder)) {
        if (e == "override.conf") continue;
        ASSERT_EQ(Temporaries(folder, "override.conf"), std::vector<std::string>{e})
            << "unexpected entry " << e << " in " << folder;
        ++temporaries;
      }
    }
    ASSERT_LE(temporaries, 1) << "temporaries pile up";
    tally.temporaries += temporaries;
    if (!run.killed) {
      ASSERT_EQ(present, want ? 4 : 0) << "a finished run left a table's work half done";
    }
    (present == (want ? 4 : 0) ? tally.new_content : tally.old_content)++;
  }
  // An undisturbed run puts every drop-in in place and leaves no temporary.
  set_table(four);
  ASSERT_EQ(RunAndKill(argv, sb.env(), std::chrono::seconds(20)).status, 0);
  for (const std::string& m : mounts) {
    const std::string folder = units + "/mnt-" + m + ".mount.d";
    EXPECT_EQ(ReadFile(folder + "/override.conf"), drop_in);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"override.conf"});
  }
}

constexpr uint64_t kLogLimit = 100ull * 1024 * 1024;
const std::regex kBackup(R"(tolvactl-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}\.log)");
const std::regex kLogLine(
    R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[INFO\] tolvactl\[\d+\] .*)");

ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The kill falls anywhere in a run whose log line takes the log past its limit: before the
// rotation, between the move and the new file, before the line, while old backups are removed.
TEST(CrashConsistency, LogRotationOfTheRealTool) {
  Sandbox sb;
  const std::string dir = sb.product_root() + "/logs";
  const std::string live = sb.log_path();
  fs::create_directories(dir);
  for (int i = 0; i < 7; ++i) {
    std::ofstream(dir + "/tolvactl-2020-01-01T00-00-0" + std::to_string(i) + ".000.log") << "old\n";
  }
  // A fresh live log just under the limit; returns its inode.
  auto at_the_edge = [&] {
    fs::remove(live);
    std::ofstream(live).close();
    fs::resize_file(live, kLogLimit - 40);
    return Inode(live);
  };
  std::vector<ino_t> rotated;  // the logs moved aside, oldest first
  ino_t edge = at_the_edge();
  const microseconds span = [&] {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sb.Tolvactl({}).status, 0);
    return std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - start);
  }() * 5 / 4;
  rotated.push_back(edge);
  edge = at_the_edge();

  Tally tally{"log rotation of tolvactl"};
  auto random = KillRandom();
  for (int k = 0; k < 200; ++k) {
    KillRun run = RunAndKill({TolvactlPath()}, sb.env(), Moment(random, span));
    if (!run.killed) {
      ASSERT_EQ(run.status, 0) << run.err;
    }
    ++tally.kills;
    // The log at the edge is in one place, whole: still live, or moved to exactly one backup.
    int places = Inode(live) == edge ? 1 : 0;
    for (const std::string& e : Entries(dir)) {
      if (e == "tolvactl.log") continue;
      ASSERT_TRUE(std::regex_match(e, kBackup)) << "unexpected entry " << e;
      if (Inode(dir + "/" + e) == edge) ++places;
    }
    ASSERT_EQ(places, 1) << "the log at the edge is lost or doubled";
    if (Inode(live) == edge) {
      ASSERT_EQ(fs::file_size(live), kLogLimit - 40);
      tally.old_content++;
      continue;
    }
    // Rotated: the new log holds whole lines only.
    tally.new_content++;
    rotated.push_back(edge);
    std::istringstream lines(ReadFile(live));
    const std::string text = ReadFile(live);
    ASSERT_TRUE(text.empty() || text.back() == '\n') << text;
    for (std::string line; std::getline(lines, line);) {
      ASSERT_TRUE(std::regex_match(line, kLogLine)) << line;
    }
    edge = at_the_edge();
  }
  // An undisturbed rotation keeps exactly the seven newest backups, in the order they were made.
  ASSERT_EQ(sb.Tolvactl({}).status, 0);
  rotated.push_back(edge);
  std::vector<ino_t> kept;
  for (const std::string& e : Entries(dir)) {
    if (e != "tolvactl.log") kept.push_back(Inode(dir + "/" + e));
  }
  ASSERT_GE(rotated.size(), 7u);
  EXPECT_EQ(kept, std::vector<ino_t>(rotated.end() - 7, rotated.end()));
}

}  // namespace
}  // namespace e2e
