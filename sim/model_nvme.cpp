// NVMe drives of the host, and how a device name given by a client finds one.
#include <algorithm>
#include <cctype>

#include "model.h"

namespace sim {
namespace {

std::string TrimRight(const std::string& s) {
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Returns an index into drives_, or -1 when nothing matches. The prefix picks the form, and a name
// that fails within its form is not tried as another: "/dev/nvme0n2" gives -1 without an NQN
// search.
int Model::ResolveDevice(const std::string& name) const {
  const std::string kNvme = "/dev/nvme";
  if (name.rfind(kNvme, 0) == 0) {
    // /dev/nvme<N> (the controller) or /dev/nvme<N>n1 (its namespace).
    std::string rest = name.substr(kNvme.size());
    size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    // Three digits at most keep stoi within range. "/dev/nvme12n1" leaves tail "n1" and n = 12,
    // which needs at least 13 drives.
    if (digits == 0 || digits > 3) return -1;
    std::string tail = rest.substr(digits);
    if (!tail.empty() && tail != "n1") return -1;
    int n = std::stoi(rest.substr(0, digits));
    return n < static_cast<int>(drives_.size()) ? n : -1;
  }
  if (name.rfind("uuid.", 0) == 0) {
    // The client's text is lowered but ns_uuid is compared as stored, so a match needs ns_uuid in
    // lower case.
    std::string u = Lower(name.substr(5));
    for (const NvmeDrive& d : drives_) {
      if (d.ns_uuid == u) return d.index;
    }
    return -1;
  }
  std::string want = TrimRight(name);
  for (const NvmeDrive& d : drives_) {
    // Trailing spaces are ignored on both sides, so a padded NQN matches its trimmed form.
    if (d.nqn == name || TrimRight(d.nqn) == want) return d.index;
  }
  return -1;
}

// Scans the PDs and returns nullptr for a drive that backs none. The pointer refers to the entry
// in pds_, so it must not be used after that entry is erased.
const Pd* Model::PdByDrive(int drive) const {
  for (const auto& [id, pd] : pds_) {
    if (pd.drive == drive) return &pd;
  }
  return nullptr;
}

Status Model::NvmeList(const tvapi::NVMeDriveListRequest&, tvapi::NVMeDriveListReply* rep) {
  for (const NvmeDrive& d : drives_) {
    tvapi::NVMeDrive* m = rep->add_nvme_drives();
    m->set_nqn(d.nqn);
    m->set_slot_id(d.slot_id);
    m->set_vendor(d.vendor);
    m->set_model(d.model);
    m->set_serial(d.serial);
    m->set_fw_rev(d.fw_rev);
    m->set_capacity(d.capacity);
    m->set_dev_path(d.dev_path());
    m->set_binded(PdByDrive(d.index) != nullptr);
    m->set_nsid(1);
    m->set_address(d.address);
    m->set_numa_node(d.numa_node);
  }
  return Status::Ok();
}

Status Model::NvmePaths(const tvapi::NVMeDriveListPathRequest&,
                        tvapi::NVMeDriveListPathReply* rep) {
  for (const NvmeDrive& d : drives_) {
    if (PdByDrive(d.index) == nullptr) rep->add_nvme_paths(d.dev_path());
  }
  return Status::Ok();
}

}  // namespace sim
