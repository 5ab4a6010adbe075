// Moving NVMe controllers off the product's driver through sysfs, so that the standard driver
// takes them over and their namespaces appear as block devices.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <ostream>
#include <thread>

#include "os/host_fs.h"
#include "rawdisk/rawdisk.h"

namespace rawdisk {
namespace {

constexpr char kPciDevices[] = "/sys/bus/pci/devices";

bool SameDriver(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Writes `value` to the sysfs attribute `path`, as `echo value > path` does.
base::MaybeError WriteAttribute(const os::RootedFs& host, const std::string& path,
                                const std::string& value) {
  int fd = host.Open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return os::OsError("open", host.Real(path), errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Error::Plain("write " + host.Real(path) + ": not an attribute file");
  }
  int err = os::WriteAll(fd, value);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return os::OsError("write", host.Real(path), err);
  return std::nullopt;
}

// The name of the driver bound to PCI device `addr`; "" when none is.
base::Result<std::string> BoundDriver(const os::RootedFs& host, const std::string& addr) {
  const std::string link = std::string(kPciDevices) + "/" + addr + "/driver";
  if (!host.Exists(link)) return std::string();
  auto target = host.ReadLink(link);
  if (!target.ok()) return *target.error;
  return os::LastPathElement(target.value);
}

// Hands device `addr` to the standard NVMe driver; false after a failure, which is written to
// `out`.
bool MoveToStandardDriver(const os::RootedFs& host, const std::string& addr, std::ostream& out) {
  const std::string dev = std::string(kPciDevices) + "/" + addr;
  auto failed = [&](const char* step, const base::Error& e) {
    out << "Moving " << addr << " to driver " << kStandardNvmeDriver << " failed at " << step
        << ", err=" << e.message() << "\n";
    return false;
  };
  if (auto e = WriteAttribute(host, dev + "/driver_override", kStandardNvmeDriver))
    return failed("driver_override", *e);
  if (auto e = WriteAttribute(host, dev + "/driver/unbind", addr)) {
    // Still on its driver: leave no override behind that would keep it off it later.
    WriteAttribute(host, dev + "/driver_override", "\n");
    return failed("unbind", *e);
  }
  if (auto e = WriteAttribute(host, "/sys/bus/pci/drivers_probe", addr))
    return failed("drivers_probe", *e);
  return true;
}

bool IsNamespaceName(const std::string& name) {
  // nvme<N>n<M>, or nvme<S>c<C>n<M> for a path of a multipath namespace.
  size_t at = 4;
  auto digits = [&] {
    size_t start = at;
    while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
    return at > start;
  };
  if (name.rfind("nvme", 0) != 0 || !digits()) return false;
  if (at < name.size() && name[at] == 'c') {
    ++at;
    if (!digits()) return false;
  }
  if (at >= name.size() || name[at] != 'n') return false;
  ++at;
  return digits() && at == name.size();
}

// Whether device `addr` is bound to the standard driver and shows at least one namespace.
bool Settled(const os::RootedFs& host, const std::string& addr) {
  auto bound = BoundDriver(host, addr);
  if (!bound.ok() || !SameDriver(bound.value, kStandardNvmeDriver)) return false;
  const std::string nvme = std::string(kPciDevices) + "/" + addr + "/nvme";
  auto ctrls = host.ListDir(nvme);
  if (!ctrls.ok()) return false;
  for (const std::string& ctrl : ctrls.value) {
    auto entries = host.ListDir(nvme + "/" + ctrl);
    if (!entries.ok()) continue;
    if (std::any_of(entries.value.begin(), entries.value.end(), IsNamespaceName)) return true;
  }
  return false;
}

}  // namespace

void FindAndUnbindDriver(const std::string& driver, std::ostream& out, int settle_ms) {
  const os::RootedFs host = os::RootedFs::Host();
  // A host without PCI devices in sysfs has no controller to move.
  if (!host.Exists(kPciDevices)) return;
  auto devices = host.ListDir(kPciDevices);
  if (!devices.ok()) {
    out << "Listing PCI devices failed, err=" << devices.error->message() << "\n";
    return;
  }
  std::vector<std::string> moved;
  for (const std::string& addr : devices.value) {
    auto bound = BoundDriver(host, addr);
    if (!bound.ok()) {
      out << "Reading the driver of " << addr << " failed, err=" << bound.error->message() << "\n";
      continue;
    }
    if (bound.value.empty() || !SameDriver(bound.value, driver)) continue;
    // Without the standard driver the controller keeps the product's: there is nothing to
    // move it to.
    if (!host.Exists(std::string("/sys/bus/pci/drivers/") + kStandardNvmeDriver)) continue;
    if (MoveToStandardDriver(host, addr, out)) moved.push_back(addr);
  }
  // The standard driver binds and scans namespaces asynchronously.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settle_ms);
  while (!moved.empty()) {
    moved.erase(std::remove_if(moved.begin(), moved.end(),
                               [&](const std::string& addr) { return Settled(host, addr); }),
                moved.end());
    if (moved.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace rawdisk
