/*
 * Reads short sysfs values and derives NVMe device names from them. The namespace search lists
 * /sys/block, keeps the names that end like a namespace, and reads the subsystem NQN of each until
 * one matches. The functions share no state.
 */
#include "mdutil/sysfs.h"

#include <cctype>

#include "os/host_fs.h"

namespace mdutil {
namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when `name` ends in nvme<digits>n<digits>.
bool EndsLikeNamespace(const std::string& name) {
  // Matched from the end backwards: in nvme0n1 the digits "1", the "n" and the digits "0" leave i
  // at 4, right behind "nvme", while nvme0n1p2 fails at its "p".
  size_t i = name.size();
  auto digits = [&] {
    size_t end = i;
    while (i > 0 && IsDigit(name[i - 1])) --i;
    return i < end;
  };
  if (!digits() || i == 0 || name[i - 1] != 'n') return false;
  --i;
  if (!digits()) return false;
  return i >= 4 && name.compare(i - 4, 4, "nvme") == 0;
}

}  // namespace

base::Result<std::string> readfile(const std::string& path) {
  auto data = os::RootedFs::Host().ReadFile(path);
  if (!data.ok()) return *data.error;
  const std::string& text = data.value;
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string trimPartitionSuffix(const std::string& device) {
  const bool is_path = !device.empty() && device[0] == '/';
  const size_t slash = device.rfind('/');
  std::string name = is_path ? device.substr(slash + 1) : device;
  if (name.size() >= 4 && name.starts_with("nvme")) {
    size_t p = name.find('p');
    if (p != std::string::npos) name.resize(p);
  }
  return is_path ? device.substr(0, slash) + "/" + name : name;
}

base::Result<std::string> GetNvmeDevicePath(const std::string& nqn) {
  auto names = os::RootedFs::Host().ListDir("/sys/block");
  if (!names.ok()) return *names.error;
  for (const std::string& name : names.value) {
    if (!EndsLikeNamespace(name)) continue;
    auto subsys = readfile("/sys/block/" + name + "/device/subsysnqn");
    // readfile has dropped the newline that ends the attribute, so an exact comparison works; an
    // entry whose attribute cannot be read is passed over.
    if (subsys.ok() && subsys.value == nqn) return "/dev/" + name;
  }
  return base::GeneralError{"subnqn " + nqn + " not found"};
}

}  // namespace mdutil
