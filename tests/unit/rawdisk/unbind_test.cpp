// Moving controllers off the product's driver in a fake sysfs tree: what is written where, what
// is printed, and what is left alone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "rawdisk/rawdisk.h"
#include "support/host_root.h"

namespace rawdisk {
namespace {

namespace fs = std::filesystem;
using support::TempHost;

constexpr char kDrivers[] = "/sys/bus/pci/drivers";

// A PCI device as sysfs shows it: the device folder under /sys/devices, its /sys/bus/pci/devices
// link, and its driver link when `driver` is not empty.
void AddDevice(const TempHost& host, const std::string& addr, const std::string& driver,
               bool with_override = true) {
  const std::string dev = "/sys/devices/pci0000:00/" + addr;
  host.MakeDir(dev);
  if (with_override) host.Write(dev + "/driver_override", "(null)\n");
  host.Symlink("../../../devices/pci0000:00/" + addr, "/sys/bus/pci/devices/" + addr);
  if (!driver.empty()) {
    if (!fs::exists(host.Path(std::string(kDrivers) + "/" + driver + "/unbind")))
      host.Write(std::string(kDrivers) + "/" + driver + "/unbind", "");
    host.Symlink("../../../bus/pci/drivers/" + driver, dev + "/driver");
  }
}

// Every regular file of the tree with its content, and every link with its target.
std::map<std::string, std::string> Snapshot(const TempHost& host) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(host.root())) {
    if (e.is_symlink()) {
      files[e.path()] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      files[e.path()] = host.Read(e.path().string().substr(host.root().size()));
    }
  }
  return files;
}

// A host with the standard driver and the probe file.
void AddBus(const TempHost& host) {
  host.MakeDir(std::string(kDrivers) + "/nvme");
  host.Write("/sys/bus/pci/drivers_probe", "");
}

TEST(FindAndUnbindDriver, MovesTheProductsControllerToTheStandardDriver) {
  TempHost host;
  AddBus(host);
  AddDevice(host, "0000:3b:00.0", "tolva_nvme");
  AddDevice(host, "0000:00:1f.2", "ahci");
  AddDevice(host, "0000:00:02.0", "");
  std::ostringstream out;
  FindAndUnbindDriver(kProductDriverName, out, 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(host.Read("/sys/devices/pci0000:00/0000:3b:00.0/driver_override"), "nvme");
  EXPECT_EQ(host.Read("/sys/bus/pci/drivers/tolva_nvme/unbind"), "0000:3b:00.0");
  EXPECT_EQ(host.Read("/sys/bus/pci/drivers_probe"), "0000:3b:00.0");
  // Devices on other drivers or on none are untouched.
  EXPECT_EQ(host.Read("/sys/devices/pci0000:00/0000:00:1f.2/driver_override"), "(null)\n");
  EXPECT_EQ(host.Read("/sys/bus/pci/drivers/ahci/unbind"), "");
  EXPECT_EQ(host.Read("/sys/devices/pci0000:00/0000:00:02.0/driver_override"), "(null)\n");
}

TEST(FindAndUnbindDriver, DriverNameInAnyLetterCase) {
  TempHost host;
  AddBus(host);
  AddDevice(host, "0000:5e:00.0", "Tolva_NVMe");
  std::ostringstream out;
  FindAndUnbindDriver(kProductDriverName, out, 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(host.Read("/sys/bus/pci/drivers/Tolva_NVMe/unbind"), "0000:5e:00.0");
}

TEST(FindAndUnbindDriver, NothingBoundChangesNothingAndPrintsNothing) {
  struct Case {
    const char* what;
    std::function<void(const TempHost&)> make;
  };
  const Case cases[] = {
      {"no PCI devices in sysfs", [](const TempHost&) {}},
      {"devices on other drivers",
       [](const TempHost& h) {
         AddBus(h);
         AddDevice(h, "0000:3b:00.0", "nvme");
         AddDevice(h, "0000:00:1f.2", "ahci");
         AddDevice(h, "0000:00:02.0", "");
       }},
      // Without the standard driver the controller keeps the product's.
      {"no other driver",
       [](const TempHost& h) {
         h.Write("/sys/bus/pci/drivers_probe", "");
         AddDevice(h, "0000:3b:00.0", "tolva_nvme");
       }},
  };
  for (const Case& c : cases) {
    TempHost host;
    c.make(host);
    const auto before = Snapshot(host);
    std::ostringstream out;
    FindAndUnbindDriver(kProductDriverName, out, 0);
    EXPECT_EQ(out.str(), "") << c.what;
    EXPECT_EQ(Snapshot(host), before) << c.what;
  }
}

TEST(FindAndUnbindDriver, FailuresArePrintedAndTheOthersStillMoved) {
  TempHost host;
  AddBus(host);
  // 0000:01: no driver_override attribute; 0000:02: its driver cannot be unbound (a folder in the
  // unbind file's place); 0000:03 moves.
  AddDevice(host, "0000:01:00.0", "tolva_nvme", false);
  host.MakeDir("/sys/bus/pci/drivers/other_tolva/unbind");
  host.Write("/sys/devices/pci0000:00/0000:02:00.0/driver_override", "(null)\n");
  host.Symlink("../../../devices/pci0000:00/0000:02:00.0", "/sys/bus/pci/devices/0000:02:00.0");
  host.Symlink("../../../bus/pci/drivers/other_tolva",
               "/sys/devices/pci0000:00/0000:02:00.0/driver");
  AddDevice(host, "0000:03:00.0", "tolva_nvme");

  std::ostringstream out;
  FindAndUnbindDriver("other_tolva", out, 0);
  EXPECT_EQ(out.str(), "Moving 0000:02:00.0 to driver nvme failed at unbind, err=open " +
                           host.Path("/sys/bus/pci/devices/0000:02:00.0/driver/unbind") +
                           ": is a directory\n");
  // The override of the device that stayed is cleared again.
  EXPECT_EQ(host.Read("/sys/devices/pci0000:00/0000:02:00.0/driver_override"), "\n");

  out.str("");
  FindAndUnbindDriver(kProductDriverName, out, 0);
  EXPECT_EQ(out.str(), "Moving 0000:01:00.0 to driver nvme failed at driver_override, err=open " +
                           host.Path("/sys/bus/pci/devices/0000:01:00.0/driver_override") +
                           ": no such file or directory\n");
  EXPECT_EQ(host.Read("/sys/devices/pci0000:00/0000:03:00.0/driver_override"), "nvme");
  EXPECT_EQ(host.Read("/sys/bus/pci/drivers/tolva_nvme/unbind"), "0000:03:00.0");
  EXPECT_EQ(host.Read("/sys/bus/pci/drivers_probe"), "0000:03:00.0");

  // No probe file: the device is off its driver, and the line says where it stopped.
  fs::remove(host.Path("/sys/bus/pci/drivers_probe"));
  out.str("");
  FindAndUnbindDriver(kProductDriverName, out, 0);
  EXPECT_NE(
      out.str().find("Moving 0000:03:00.0 to driver nvme failed at drivers_probe, err=open " +
                     host.Path("/sys/bus/pci/drivers_probe") + ": no such file or directory\n"),
      std::string::npos)
      << out.str();
}

TEST(FindAndUnbindDriver, WaitsForTheMovedControllersNamespaces) {
  TempHost host;
  AddBus(host);
  AddDevice(host, "0000:3b:00.0", "tolva_nvme");
  const std::string dev = "/sys/devices/pci0000:00/0000:3b:00.0";
  // The kernel binds the standard driver and scans the namespaces a little later.
  std::thread kernel([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fs::remove(host.Path(dev + "/driver"));
    host.Symlink("../../../bus/pci/drivers/nvme", dev + "/driver");
    host.MakeDir(dev + "/nvme/nvme4/nvme4n1");
  });
  const auto start = std::chrono::steady_clock::now();
  std::ostringstream out;
  FindAndUnbindDriver(kProductDriverName, out, 10000);
  const auto waited = std::chrono::steady_clock::now() - start;
  kernel.join();
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(out.str(), "");

  // A controller that never shows a namespace is waited for only as long as allowed.
  TempHost other;
  AddBus(other);
  AddDevice(other, "0000:3b:00.0", "tolva_nvme");
  const auto again = std::chrono::steady_clock::now();
  FindAndUnbindDriver(kProductDriverName, out, 200);
  const auto bounded = std::chrono::steady_clock::now() - again;
  EXPECT_GE(bounded, std::chrono::milliseconds(200));
  EXPECT_LT(bounded, std::chrono::seconds(3));
}

}  // namespace
}  // namespace rawdisk
