/*
 * Builds the throw-away host the MD tests run on and the sample records they put there.
 * Configurations pass through the protobuf code directly, so a test can check what the code under
 * test stored without relying on that code. A helper runs a test body in a forked child, which
 * keeps process-wide changes away from the other tests.
 */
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

FakeHost::FakeHost() : TempHost({TV_MD_FIXTURES}) {
  // A real host has its lock folder.
  MakeDir("/var/lock");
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
  // Drain the pipe before waiting: a child whose text overfills the pipe would block in write and
  // never exit.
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
  // Slots count from PD 32, so PD 32 sits in slot "0" and PD 40 in slot "8".
  pd.set_slot_id(std::to_string(id - 32));
  pd.set_capacity(1024ull * 1024 * 1024);
  return pd;
}

namespace {

// Enters each drive twice, in the group's own pds and in the top-level pd_map, with the same NQN;
// VDs live in the group alone.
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
  // The explicit length keeps the bytes after the embedded NUL.
  loose.set_part_table(std::string("\x55\xaa\x00\x01", 4));
  (*loose.mutable_md_part_map())["nvme1n1p1"] = 121;
  (*config.mutable_pd_map())[40] = loose;
  return config;
}

}  // namespace mdutil_test
