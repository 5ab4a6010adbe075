#include "mdutil/md_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "common/paths.h"
#include "mdutil/host_fs.h"
#include "tvoutput/status_error.h"

namespace mdutil {
namespace {

cli::MaybeError WriteAll(int fd, const std::string& data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return HostOsError("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return std::nullopt;
}

}  // namespace

std::string MDVDNQN(const std::string& md_uuid) { return kMDVDNQNPrefix + md_uuid; }

common::Result<tvapi::MDConfig> LoadMDConfig() {
  tvapi::MDConfig config;
  int err = 0;
  auto data = ReadHostFile(kMDConfigPath, &err);
  if (!data.ok()) {
    if (err == ENOENT) return config;  // no record yet: nothing imported
    return *data.error;
  }
  if (!config.ParseFromString(data.value)) {
    return cli::Error::Plain("decode " + common::HostPath(kMDConfigPath) +
                             ": invalid MD configuration data");
  }
  return config;
}

cli::MaybeError SaveMDConfig(const tvapi::MDConfig& config) {
  std::string data;
  if (!config.SerializeToString(&data)) return cli::Error::Plain("encode MD config: failed");

  auto dir = OpenHostDir(kMDConfigDir, true);
  if (!dir.ok()) return dir.error;
  const int dir_fd = dir.value;

  // A fresh temporary name beside the file, so that the rename stays within one file system.
  std::string tmp;
  int fd = -1;
  std::random_device random;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", random());
    tmp = std::string(".") + kMDConfigName + "." + suffix;
    fd = ::openat(dir_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  const std::string tmp_path = std::string(kMDConfigDir) + "/" + tmp;
  if (fd < 0) {
    int err = errno;
    ::close(dir_fd);
    return HostOsError("open", tmp_path, err);
  }
  auto fail = [&](cli::Error err) -> cli::MaybeError {
    if (fd >= 0) ::close(fd);
    ::unlinkat(dir_fd, tmp.c_str(), 0);
    ::close(dir_fd);
    return err;
  };
  if (::fchmod(fd, 0644) != 0) return fail(HostOsError("chmod", tmp_path, errno));
  if (auto err = WriteAll(fd, data, tmp_path)) return fail(*err);
  if (::fsync(fd) != 0) return fail(HostOsError("sync", tmp_path, errno));
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail(HostOsError("close", tmp_path, errno));
  if (::renameat(dir_fd, tmp.c_str(), dir_fd, kMDConfigName) != 0) {
    return fail(HostOsError("rename", kMDConfigPath, errno));
  }
  // The rename is durable once the folder is on disk.
  rc = ::fsync(dir_fd);
  int err = errno;
  ::close(dir_fd);
  if (rc != 0) return HostOsError("sync", kMDConfigDir, err);
  return std::nullopt;
}

cli::MaybeError DeleteDG(uint32_t dg_id) {
  auto lock = MDLock::Acquire();
  if (!lock.ok()) return lock.error;

  auto config = LoadMDConfig();
  if (!config.ok()) return tvoutput::GeneralError("Failed to load MD config");
  auto& dgs = *config.value.mutable_dg_map();
  auto group = dgs.find(dg_id);
  if (group == dgs.end()) return tvoutput::NonExistError("DG%d not found", dg_id);

  auto& pds = *config.value.mutable_pd_map();
  for (const auto& [pd_id, nqn] : group->second.pds()) {
    // A negative key names no entry of pd_map, whose keys are unsigned.
    if (pd_id >= 0) pds.erase(static_cast<uint32_t>(pd_id));
  }
  dgs.erase(group);
  return SaveMDConfig(config.value);
}

MDConfigReading ReadMDConfig() {
  MDConfigReading reading;
  auto lock = MDLock::Acquire();
  if (lock.ok()) {
    reading.lock = std::move(lock.value);
  } else {
    reading.lock_error = lock.error;
  }
  reading.config = LoadMDConfig();
  return reading;
}

}  // namespace mdutil
