#include "mdutil/md_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/paths.h"
#include "mdutil/host_fs.h"
#include "tvoutput/status_error.h"

namespace mdutil {
namespace {

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

cli::Error OsError(const std::string& op, const std::string& path, int err) {
  return cli::Error::Plain(op + " " + path + ": " + ErrnoText(err));
}

// mkdir -p with rwxr-xr-x for each folder it makes.
cli::MaybeError MakeDirs(const std::string& dir) {
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0755) == 0 || errno == EEXIST) continue;
    return OsError("mkdir", part, errno);
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return OsError("mkdir", dir, errno);
  if (!S_ISDIR(st.st_mode)) return OsError("mkdir", dir, ENOTDIR);
  return std::nullopt;
}

cli::MaybeError WriteAll(int fd, const std::string& data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return OsError("write", path, errno);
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

  const std::string dir = common::HostPath(kMDConfigDir);
  const std::string path = common::HostPath(kMDConfigPath);
  if (auto err = MakeDirs(dir)) return err;

  std::string tmp = dir + "/.tolva_md.conf.XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return OsError("open", tmp, errno);
  auto fail = [&](cli::Error err) -> cli::MaybeError {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  };
  if (::fchmod(fd, 0644) != 0) return fail(OsError("chmod", tmp, errno));
  if (auto err = WriteAll(fd, data, tmp)) return fail(*err);
  if (::fsync(fd) != 0) return fail(OsError("sync", tmp, errno));
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail(OsError("close", tmp, errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(OsError("rename", path, errno));

  // The rename is durable once the folder is on disk.
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return OsError("open", dir, errno);
  rc = ::fsync(dir_fd);
  int err = errno;
  ::close(dir_fd);
  if (rc != 0) return OsError("sync", dir, err);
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
