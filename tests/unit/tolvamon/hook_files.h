// Files for the hook and child tests: a temporary folder, scripts, access ACLs written as the
// kernel keeps them, and whether a process still runs.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tolvamon::testing {

// A fresh folder under /tmp (root's, mode 0755), removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = "/tmp/tolvamon-hooks-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    ::chmod(path_.c_str(), 0755);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes `path` as a shell script with `body` after its #! line.
inline void WriteScript(const std::string& path, const std::string& body, mode_t mode = 0755) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), mode);
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct AclEntry {
  uint16_t tag, perm;
  uint32_t id;
};
inline constexpr uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04,
                          kAclGroup = 0x08, kAclMask = 0x10, kAclOther = 0x20;
inline constexpr uint32_t kNoId = 0xffffffff;

// The bytes of system.posix_acl_access: version 2, then each entry, little-endian.
inline std::string AclBytes(const std::vector<AclEntry>& entries, uint32_t version = 2) {
  std::string out;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(version, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return out;
}

// Gives `path` an access ACL that lets the named user or group (`tag` kAclUser or kAclGroup)
// read, write and search, the mask too, as "setfacl -m u:<id>:rwx" does. False when the file system
// keeps no ACLs.
inline bool GrantWrite(const std::string& path, uint16_t tag, uint32_t id) {
  std::vector<AclEntry> entries = {{kAclUserObj, 7, kNoId},
                                   {kAclGroupObj, 5, kNoId},
                                   {kAclMask, 7, kNoId},
                                   {kAclOther, 5, kNoId}};
  // The kernel takes the entries in the order of their tags.
  entries.insert(tag == kAclUser ? entries.begin() + 1 : entries.begin() + 2, {tag, 7, id});
  const std::string acl = AclBytes(entries);
  if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0) {
    return true;
  }
  if (errno == ENOTSUP) return false;
  throw std::runtime_error("setxattr " + path + " failed");
}

// Whether process `pid` runs (a zombie does not).
inline bool Alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits up to `limit` for the number in file `path`.
inline pid_t PidIn(const std::string& path,
                   std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::string text = ReadText(path);
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

}  // namespace tolvamon::testing
