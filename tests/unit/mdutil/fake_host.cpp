#include "fake_host.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mdutil_test {

namespace fs = std::filesystem;

FakeHost::FakeHost() {
  std::string tmpl = (fs::temp_directory_path() / "tv-mdutil-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
  base_ = tmpl;
  root_ = base_ + "/host";
  const fs::path fixtures = TV_MD_FIXTURES;
  const auto opts = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
  fs::copy(fixtures / "host", root_, opts);
  fs::copy(fixtures / "bin", base_ + "/bin", opts);
  // A real host has its lock folder.
  fs::create_directories(root_ + "/var/lock");

  if (const char* r = std::getenv("TOLVA_HOST_ROOT")) {
    had_root_ = true;
    old_root_ = r;
  }
  const char* p = std::getenv("PATH");
  old_path_ = p ? p : "/usr/bin:/bin";
  ::setenv("TOLVA_HOST_ROOT", root_.c_str(), 1);
  ::setenv("PATH", (base_ + "/bin:" + old_path_).c_str(), 1);
}

FakeHost::~FakeHost() {
  if (had_root_) {
    ::setenv("TOLVA_HOST_ROOT", old_root_.c_str(), 1);
  } else {
    ::unsetenv("TOLVA_HOST_ROOT");
  }
  ::setenv("PATH", old_path_.c_str(), 1);
  std::error_code ec;
  // Tests may leave folders without rights; give them back before removing.
  for (auto it = fs::recursive_directory_iterator(base_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(base_, ec);
}

void FakeHost::Write(const std::string& host_path, const std::string& content) const {
  fs::create_directories(fs::path(Path(host_path)).parent_path());
  std::ofstream out(Path(host_path), std::ios::binary | std::ios::trunc);
  out << content;
}

std::string FakeHost::Read(const std::string& host_path) const {
  std::ifstream in(Path(host_path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void FakeHost::Remove(const std::string& host_path) const {
  std::error_code ec;
  fs::remove_all(Path(host_path), ec);
}

void FakeHost::Symlink(const std::string& target, const std::string& host_path) const {
  Remove(host_path);
  fs::create_directories(fs::path(Path(host_path)).parent_path());
  fs::create_symlink(target, Path(host_path));
}

std::vector<std::string> FakeHost::MdadmCalls() const {
  std::vector<std::string> calls;
  std::ifstream in(Path("/.mdadm/calls"));
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

void FakeHost::WriteConfig(const tvapi::MDConfig& config) const {
  std::string bytes;
  EXPECT_TRUE(config.SerializeToString(&bytes));
  Write(md_fixture::kMDConfigPath, bytes);
}

tvapi::MDConfig FakeHost::ReadConfig() const {
  tvapi::MDConfig config;
  EXPECT_TRUE(config.ParseFromString(Read(md_fixture::kMDConfigPath)));
  return config;
}

std::string RunInChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string text = body();
    ssize_t n = ::write(fds[1], text.data(), text.size());
    ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return text;
}

tvapi::MDPhysicalDrive MakePD(int id, const std::string& nqn, int dg_id) {
  tvapi::MDPhysicalDrive pd;
  pd.set_id(id);
  pd.set_guid(nqn);
  pd.set_dg_id(dg_id);
  pd.set_model("TEST NVME");
  pd.set_slot_id(std::to_string(id - 32));
  pd.set_capacity(1024ull * 1024 * 1024);
  return pd;
}

namespace {

void AddGroup(tvapi::MDConfig* config, int id, const std::vector<std::pair<int, int>>& pds,
              const std::vector<std::pair<int, int>>& vds) {
  tvapi::MDDriveGroup& dg = (*config->mutable_dg_map())[static_cast<uint32_t>(id)];
  dg.set_id(id);
  dg.set_mode("RAID1");
  dg.set_capacity(4096ull * 1024);
  for (auto [pd_id, drive] : pds) {
    (*dg.mutable_pds())[pd_id] = DriveNQN(drive);
    (*config->mutable_pd_map())[static_cast<uint32_t>(pd_id)] = MakePD(pd_id, DriveNQN(drive), id);
  }
  for (auto [vd_id, array] : vds) {
    (*dg.mutable_vds())[vd_id] = MakeVD(vd_id, id, ArrayUUID(array), 4096ull * 512);
  }
}

}  // namespace

tvapi::MDConfig SampleConfig() {
  tvapi::MDConfig config;
  AddGroup(&config, 4, {{32, 0}, {33, 4}}, {{0, 122}});
  AddGroup(&config, 5, {{34, 6}, {35, 7}}, {{0, 124}, {1, 125}});
  AddGroup(&config, 6, {{36, 2}}, {});
  tvapi::MDPhysicalDrive loose = MakePD(40, DriveNQN(1), -1);
  loose.set_part_table(std::string("\x55\xaa\x00\x01", 4));
  (*loose.mutable_md_part_map())["nvme1n1p1"] = 121;
  (*config.mutable_pd_map())[40] = loose;
  return config;
}

}  // namespace mdutil_test
