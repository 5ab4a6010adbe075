// Nothing outside TOLVA_HOST_ROOT is read or written: every file-system call of a representative
// set of commands, as strace records it, names a path of the sandbox (product root, host root,
// the programs it runs), the tool itself, /proc, or one of the system's own files that the C
// library and the RPC layer read (loader, time zone, name resolution of "localhost", CPU count).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "md_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kStrace[] = "/usr/bin/strace";

// The arguments of one system call as strace writes them, split at the top-level commas.
std::vector<std::string> SplitArgs(const std::string& text) {
  std::vector<std::string> args;
  std::string cur;
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      cur += c;
      if (c == '\\' && i + 1 < text.size()) {
        cur += text[++i];
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '[' || c == '{' || c == '(') ++depth;
    if (c == ']' || c == '}' || c == ')') --depth;
    if (c == ',' && depth == 0) {
      args.push_back(cur);
      cur.clear();
      if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    cur += c;
  }
  if (!cur.empty()) args.push_back(cur);
  return args;
}

// The text of a quoted argument ("..." with C escapes), or nullopt.
std::optional<std::string> Unquote(const std::string& arg) {
  if (arg.size() < 2 || arg.front() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i < arg.size() && arg[i] != '"'; ++i) {
    if (arg[i] != '\\' || i + 1 >= arg.size()) {
      out += arg[i];
      continue;
    }
    const char e = arg[++i];
    if (e == 'n') {
      out += '\n';
    } else if (e == 't') {
      out += '\t';
    } else if (e >= '0' && e <= '7') {
      int v = 0;
      for (int n = 0; n < 3 && i < arg.size() && arg[i] >= '0' && arg[i] <= '7'; ++n, ++i) {
        v = v * 8 + (arg[i] - '0');
      }
      --i;
      out += static_cast<char>(v);
    } else {
      out += e;
    }
  }
  return out;
}

// Where a descriptor argument printed with -y ("3</some/dir>") points; "" for AT_FDCWD.
std::optional<std::string> DirOf(const std::string& arg) {
  if (arg == "AT_FDCWD") return std::string();
  size_t lt = arg.find('<');
  if (lt == std::string::npos || arg.back() != '>') return std::nullopt;
  return arg.substr(lt + 1, arg.size() - lt - 2);
}

// The positions of the path arguments of the calls that take paths: {path} alone, or
// {descriptor, path} pairs.
struct PathArgs {
  std::vector<int> plain;
  std::vector<std::pair<int, int>> at;
};
const std::map<std::string, PathArgs>& PathCalls() {
  static const std::map<std::string, PathArgs> calls = {
      {"open", {{0}, {}}},
      {"creat", {{0}, {}}},
      {"stat", {{0}, {}}},
      {"lstat", {{0}, {}}},
      {"access", {{0}, {}}},
      {"readlink", {{0}, {}}},
      {"execve", {{0}, {}}},
      {"mkdir", {{0}, {}}},
      {"rmdir", {{0}, {}}},
      {"unlink", {{0}, {}}},
      {"chdir", {{0}, {}}},
      {"truncate", {{0}, {}}},
      {"statfs", {{0}, {}}},
      {"chmod", {{0}, {}}},
      {"chown", {{0}, {}}},
      {"lchown", {{0}, {}}},
      {"utimes", {{0}, {}}},
      {"mknod", {{0}, {}}},
      {"rename", {{0, 1}, {}}},
      {"link", {{0, 1}, {}}},
      {"symlink", {{1}, {}}},
      {"inotify_add_watch", {{1}, {}}},
      {"openat", {{}, {{0, 1}}}},
      {"openat2", {{}, {{0, 1}}}},
      {"newfstatat", {{}, {{0, 1}}}},
      {"statx", {{}, {{0, 1}}}},
      {"faccessat", {{}, {{0, 1}}}},
      {"faccessat2", {{}, {{0, 1}}}},
      {"readlinkat", {{}, {{0, 1}}}},
      {"mkdirat", {{}, {{0, 1}}}},
      {"unlinkat", {{}, {{0, 1}}}},
      {"fchmodat", {{}, {{0, 1}}}},
      {"fchownat", {{}, {{0, 1}}}},
      {"utimensat", {{}, {{0, 1}}}},
      {"mknodat", {{}, {{0, 1}}}},
      {"execveat", {{}, {{0, 1}}}},
      {"renameat", {{}, {{0, 1}, {2, 3}}}},
      {"renameat2", {{}, {{0, 1}, {2, 3}}}},
      {"linkat", {{}, {{0, 1}, {2, 3}}}},
      {"symlinkat", {{}, {{1, 2}}}},
  };
  return calls;
}

// Every path the traced processes named, made absolute, with the call that named it. Processes
// that the tool starts (mdadm) are outside programs: what they do after their exec is theirs.
std::vector<std::pair<std::string, std::string>> TracedPaths(const std::string& trace,
                                                             const std::string& tool) {
  std::vector<std::pair<std::string, std::string>> out;
  std::set<std::string> foreign;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const size_t sp = line.find(' ');
    const size_t paren = line.find('(');
    if (sp == std::string::npos || paren == std::string::npos || paren < sp) continue;
    const std::string pid = line.substr(0, sp);
    std::string call = line.substr(line.find_first_not_of(' ', sp), paren);
    call = call.substr(0, call.find('('));
    if (foreign.count(pid)) continue;
    auto it = PathCalls().find(call);
    if (it == PathCalls().end()) continue;
    std::string rest = line.substr(paren + 1);
    const size_t cut = std::min(rest.rfind(") = "), rest.rfind(" <unfinished"));
    if (cut != std::string::npos) rest.resize(cut);
    const std::vector<std::string> args = SplitArgs(rest);
    auto add = [&](const std::string& dir, const std::string& path) {
      // A call on a descriptor itself (AT_EMPTY_PATH) of a pipe or socket names no path.
      if (path.empty() && (dir.empty() || dir[0] != '/')) return;
      std::string full = path.empty()     ? dir
                         : path[0] == '/' ? path
                         : dir.empty()    ? "(relative) " + path
                                          : dir + "/" + path;
      if (!full.empty() && full[0] == '/') full = fs::path(full).lexically_normal().string();
      out.emplace_back(full, line);
    };
    for (int i : it->second.plain) {
      if (i < static_cast<int>(args.size())) {
        if (auto p = Unquote(args[i])) add("", *p);
      }
    }
    for (auto [d, p] : it->second.at) {
      if (p >= static_cast<int>(args.size())) continue;
      auto dir = DirOf(args[d]);
      auto path = Unquote(args[p]);
      if (dir && path) add(*dir, *path);
    }
    if (call == "execve" && !args.empty()) {
      auto p = Unquote(args[0]);
      if (p && *p != tool && line.find(" = 0") != std::string::npos) foreign.insert(pid);
    }
  }
  return out;
}

bool Under(const std::string& path, const std::string& dir) {
  return path == dir || path.rfind(dir + "/", 0) == 0;
}

TEST(HostRootConfinement, CommandsTouchNothingOutsideTheirRoots) {
  if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "needs strace (scripts/setup-deps.sh)";
  Sandbox sb;
  sb.InstallMDFixtures();
  sb.StartDaemon({"--drives", "2"});
  tvapi::MDConfig md;
  tvapi::MDDriveGroup& dg = (*md.mutable_dg_map())[4];
  dg.set_id(4);
  dg.set_mode("RAID1");
  (*dg.mutable_pds())[32] = md_fixture::DriveNQN(0);
  (*dg.mutable_vds())[0] = md_fixture::MakeVD(0, 4, md_fixture::ArrayUUID(121), 1 << 20);
  md_fixture::WriteMDConfig(sb.host_root(), md);
  const std::string port = std::to_string(sb.daemon_port());

  const std::vector<std::vector<std::string>> commands = {
      {"version", "--daemon-port", port},
      {"create", "pd", "/dev/nvme0n1", "/dev/nvme1n1", "-q", "--daemon-port", port},
      {"list", "pd", "--daemon-port", port},
      {"describe", "pd", "0", "--daemon-port", port},
      {"list", "nvme_drive", "--daemon-port", port},
      {"create", "dg", "RAID1", "0-1", "-f", "-q", "--daemon-port", port},
      {"list", "dg", "--daemon-port", port},
      {"describe", "dg", "4", "--daemon-port", port},
      {"list", "vd", "--format", "json", "--daemon-port", port},
      {"describe", "vd", "4", "0", "--daemon-port", port},
      {"delete", "dg", "4", "--daemon-port", port},
      {"completion", "bash"},
      {"__complete", "describe", "pd", "", "--daemon-port", port},
      {"restore", "config", "--auto"},  // after the daemon is stopped
  };
  const std::string tool = TolvactlPath();
  // The sandbox, the tool, the kernel's views, and the system files of the C library (loader,
  // time zone, "localhost" resolution) and of the RPC layer (CPU count); programs on PATH.
  const std::vector<std::string> allowed = {sb.dir(),
                                            tool,
                                            "/proc",
                                            "/sys/devices/system/cpu",
                                            "/etc/localtime",
                                            "/usr/share/zoneinfo",
                                            "/etc/hosts",
                                            "/etc/resolv.conf",
                                            "/etc/nsswitch.conf",
                                            "/etc/host.conf",
                                            "/etc/gai.conf",
                                            "/etc/ld.so.cache",
                                            "/etc/ld.so.preload",
                                            "/lib",
                                            "/lib64",
                                            "/usr/lib",
                                            "/usr/lib64",
                                            "/dev/null",
                                            "/dev/urandom",
                                            "/usr/bin",
                                            "/bin"};
  const std::string trace_file = sb.dir() + "/trace";
  for (const auto& args : commands) {
    if (args[0] == "restore") sb.StopDaemon();
    std::vector<std::string> argv = {kStrace, "-f",          "-qq", "-y",       "-s", "4096",
                                     "-e",    "trace=%file", "-o",  trace_file, tool};
    argv.insert(argv.end(), args.begin(), args.end());
    // The leak checker of a sanitizer build cannot run under ptrace; the trace is what counts here.
    auto env = sb.env();
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    RunResult r = RunProcess(argv, env, {{}, 60000, ""});
    EXPECT_EQ(r.status, 0) << args[0] << " " << args[1] << ": " << r.err;
    if (args[0] == "restore") {
      // The fixtures' other drives have no device node here and are skipped.
      const std::string done = "Restore config tolva.conf successfully.\n";
      EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), done.size())), done) << r.err;
    }
    const std::string trace = ReadFile(trace_file);
    ASSERT_FALSE(trace.empty());
    std::set<std::string> outside;
    for (const auto& [path, line] : TracedPaths(trace, tool)) {
      bool ok = false;
      for (const std::string& a : allowed) ok = ok || Under(path, a);
      if (!ok && outside.insert(path).second) {
        ADD_FAILURE() << args[0] << " " << args[1] << " touched " << path << "\n  " << line;
      }
    }
  }
  // The commands did their work where they should have.
  tvapi::MDConfig after;
  ASSERT_TRUE(after.ParseFromString(ReadFile(sb.host_root() + md_fixture::kMDConfigPath)));
  EXPECT_TRUE(after.dg_map().empty());
}

}  // namespace
}  // namespace e2e
