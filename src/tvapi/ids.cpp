/*
 * Asks the daemon through the given Client for the IDs or device paths it knows, returning them as
 * strings, and separately drops from an ID list those reported as failed.
 */
#include "tvapi/ids.h"

#include <algorithm>

namespace tvapi {
namespace {

template <class T>
std::vector<std::string> Texts(const google::protobuf::RepeatedField<T>& ids) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(ids.size()));
  for (T id : ids) out.push_back(std::to_string(id));
  return out;
}

}  // namespace

std::vector<uint32_t> FilterFailedIds(
    const std::vector<uint32_t>& ids,
    const google::protobuf::RepeatedPtrField<FailedIDStatus>& failed) {
  std::vector<uint32_t> out;
  // Equal IDs share one fate: for 3, 5, 3 with a failure for 3, only 5 is left. Failures are
  // matched by ID, so their order doesn't matter.
  for (uint32_t id : ids) {
    bool bad = std::any_of(failed.begin(), failed.end(),
                           [id](const FailedIDStatus& f) { return f.id() == id; });
    if (!bad) out.push_back(id);
  }
  return out;
}

std::vector<std::string> GetExistPDIDs(Client& api) {
  PhysicalDriveListIDReply rep;
  // A set result from Call means an error, so callers can't tell a failed call from a daemon
  // without drives.
  if (api.Call(&Api::PhysicalDriveListID, PhysicalDriveListIDRequest(), &rep)) return {};
  return Texts(rep.pd_ids());
}

std::vector<std::string> GetExistDGIDs(Client& api) {
  DriveGroupListIDReply rep;
  if (api.Call(&Api::DriveGroupListID, DriveGroupListIDRequest(), &rep)) return {};
  return Texts(rep.dg_ids());
}

std::vector<std::string> GetExistVDIDs(Client& api, uint32_t dg_id) {
  VirtualDriveListIDRequest req;
  req.set_dg_id(dg_id);
  VirtualDriveListIDReply rep;
  if (api.Call(&Api::VirtualDriveListID, req, &rep)) return {};
  return Texts(rep.vd_ids());
}

std::vector<std::string> GetAvailableNVMes(Client& api) {
  NVMeDriveListPathReply rep;
  if (api.Call(&Api::NVMeDriveListPath, NVMeDriveListPathRequest(), &rep)) return {};
  return {rep.nvme_paths().begin(), rep.nvme_paths().end()};
}

}  // namespace tvapi
