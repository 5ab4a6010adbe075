// libFuzzer target for the readers of host files behind `update mount_dependency`: the fstab
// reader and its field escapes, systemd unit names of mount points and of drop-in folders,
// device-mapper tables, and the resolution of device links inside a host root. The first byte
// picks the reader; besides crashes and sanitizer reports it checks the promises they make.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mount/dev_name.h"
#include "mount/fstab.h"
#include "mount/mount_dropin.h"
#include "mount/unit_name.h"
#include "os/host_fs.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (true) {
    size_t nl = text.find('\n', pos);
    out.push_back(text.substr(pos, nl - pos));
    if (nl == std::string::npos) return out;
    pos = nl + 1;
  }
}

// The unit name of an absolute path names it again: escaping what it maps back to gives it back.
void CheckUnitName(const std::string& unit) {
  Check(!unit.empty() && unit.find('/') == std::string::npos && unit[0] != '.');
  auto back = mount::UnitNamePathUnescape(unit);
  Check(back.ok());
  auto again = mount::UnitNamePathEscape(back.value);
  Check(again.ok() && again.value == unit);
}

void FuzzFstab(const std::string& text) {
  auto r = mount::ParseFstab(text);
  if (!r.ok()) {
    Check(StartsWith(r.error->message(), "Syntax error at line "));
    return;
  }
  for (const mount::FstabEntry& e : r.value) {
    for (const std::string* f : {&e.Device, &e.File, &e.VfsType, &e.MntOps}) {
      Check(!f->empty() && f->find_first_of(std::string(" \t\n\v\f\r\0", 7)) == std::string::npos);
    }
    const std::string decoded = mount::UnescapeFstabField(e.File);
    Check(decoded.size() <= e.File.size());
    auto unit = mount::MountUnitOfFstabMountPoint(e.File);
    // A mount point holding a NUL byte names no unit: cut short, it would name another mount's.
    if (decoded.find('\0') != std::string::npos) Check(!unit.ok());
    if (unit.ok() && StartsWith(decoded, "/")) CheckUnitName(unit.value);
  }
}

void FuzzUnitName(const std::string& text) {
  auto path = mount::UnitNamePathUnescape(text);
  if (path.ok()) {
    Check(StartsWith(path.value, "/") && path.value.find('\0') == std::string::npos);
    auto unit = mount::UnitNamePathEscape(path.value);
    Check(unit.ok());
    CheckUnitName(unit.value);
  }
  (void)mount::MountPointOfUnit(text);
  // A relative path names a unit too, but only an absolute one is sure to be named back.
  auto unit = mount::UnitNamePathEscape(text);
  if (unit.ok() && StartsWith(text, "/")) CheckUnitName(unit.value);
}

// A host root of its own, with a file outside it that no lookup may reach.
struct FuzzHost {
  std::string base;
  std::string root;

  FuzzHost() {
    std::string tmpl = std::filesystem::temp_directory_path() / "tv-fuzz-fstab-XXXXXX";
    Check(::mkdtemp(tmpl.data()) != nullptr);
    base = tmpl;
    root = base + "/host";
    std::filesystem::create_directories(root + "/dev/disk/by-uuid");
    std::filesystem::create_directories(root + "/sys/devices/virtual/block/tvd2n1");
    std::filesystem::create_directories(root + "/sys/dev/block");
    std::filesystem::create_symlink("../../devices/virtual/block/tvd2n1",
                                    root + "/sys/dev/block/259:3");
    std::ofstream(root + "/dev/tvd0n1");
    std::ofstream(root + "/dev/dm-3");
    std::ofstream(base + "/outside-sentinel");
  }
  ~FuzzHost() {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
  static FuzzHost& Get() {
    static FuzzHost host;
    return host;
  }
  void ClearLinks() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root + "/dev/disk/by-uuid", ec)) {
      std::filesystem::remove_all(e.path(), ec);
    }
  }
};

// Lines "name<TAB>target" become links /dev/disk/by-uuid/<name>; every name is then resolved as
// an fstab device field.
void FuzzLinks(const std::string& text) {
  const FuzzHost& host = FuzzHost::Get();
  host.ClearLinks();
  std::vector<std::string> names;
  for (const std::string& line : SplitLines(text)) {
    if (names.size() >= 8) break;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string name = line.substr(0, tab);
    std::string target = line.substr(tab + 1);
    if (!os::IsPlainName(name) || target.empty() || target.find('\0') != std::string::npos) {
      continue;
    }
    std::error_code ec;
    std::filesystem::create_symlink(target, host.root + "/dev/disk/by-uuid/" + name, ec);
    if (!ec) names.push_back(name);
  }
  const os::RootedFs fs(host.root);
  for (const std::string& name : names) {
    for (const std::string& field : {"UUID=" + name, "/dev/disk/by-uuid/" + name}) {
      auto r = mount::GetFSTABDevName(fs, field);
      if (!r.ok()) continue;
      Check(r.value.find('/') == std::string::npos);
      Check(r.value != "outside-sentinel");
    }
  }
}

void FuzzTable(const std::string& text) {
  auto number = mount::StripecacheBackendNumber(text);
  if (!number) return;
  Check(text.find("stripecache") != std::string::npos);
  size_t colon = number->find(':');
  Check(colon != std::string::npos && colon > 0 && colon + 1 < number->size());
  Check(number->find_first_not_of("0123456789:") == std::string::npos);
  auto name = mount::BlockDevNameOfNumber(os::RootedFs(FuzzHost::Get().root), *number);
  Check(!name || *name == "tvd2n1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      FuzzFstab(text);
      break;
    case 1:
      FuzzUnitName(text);
      break;
    case 2:
      FuzzLinks(text);
      break;
    case 3:
      FuzzTable(text);
      break;
  }
  return 0;
}
