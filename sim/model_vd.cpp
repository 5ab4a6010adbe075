// Virtual drives: carved from contiguous free space of a DG, exported on the host's NVMe-oF port
// when their ID is odd, deleted (forcibly when exported).
#include <algorithm>

#include "model.h"
#include "raid_math.h"

namespace sim {
namespace {

// Free extents of a DG as (offset, length) in blocks, in address order.
std::vector<std::pair<uint64_t, uint64_t>> FreeExtents(const Dg& dg) {
  // The used list is built and sorted by offset first, because the map is keyed by VD ID and a
  // reused ID can sit anywhere in the address space.
  std::vector<std::pair<uint64_t, uint64_t>> used;
  for (const auto& [id, vd] : dg.vds) used.emplace_back(vd.offset, vd.blocks);
  std::sort(used.begin(), used.end());
  std::vector<std::pair<uint64_t, uint64_t>> free;
  // pos is the end of the space seen so far. With 300 blocks and VDs at (0,100) and (150,50), the
  // loop yields (100,50) and the tail check adds (200,100).
  uint64_t pos = 0;
  for (const auto& [off, len] : used) {
    if (off > pos) free.emplace_back(pos, off - pos);
    // Taking the maximum keeps pos from moving backwards if one extent lies inside an earlier one.
    pos = std::max(pos, off + len);
  }
  if (dg.blocks() > pos) free.emplace_back(pos, dg.blocks() - pos);
  return free;
}

}  // namespace

// VDs are named like NVMe namespaces: /dev/tvd<DG>n<VD+1>.
std::string VdDevPath(int dg_id, int vd_id) { return Fmt("/dev/tvd%dn%d", dg_id, vd_id + 1); }

// Built from the UUID alone, zero-padded to 16 hex digits, so the name does not depend on the VD's
// group, ID or name. VdDescribe and ToConfig both key the exported subsystem by it.
std::string VdNqn(const Vd& vd) {
  return Fmt("nqn.2023-06.com.vantorix:tvd-%016llx", static_cast<unsigned long long>(vd.uuid));
}

// Joins the group ID, the VD ID and the low 32 bits of the UUID. DG1, VD3 and UUID 0xABCDEF give
// TVD010300ABCDEF.
std::string VdSerial(int dg_id, const Vd& vd) {
  return Fmt("TVD%02d%02d%08llX", dg_id, vd.id,
             static_cast<unsigned long long>(vd.uuid & 0xffffffffull));
}

// Returns the port without subsystems. VdDescribe adds the one it describes, while ToConfig
// gathers the exported VDs of all groups on a single port.
tvapi::ExportedTarget ExportPort() {
  tvapi::ExportedTarget t;
  t.set_port_id(kExportPort);
  t.mutable_iface_ip()->set_interface("ens1f0np0");
  t.mutable_iface_ip()->set_ip("192.168.40.11");
  t.set_trans_type("tcp");
  t.set_addr_fam("ipv4");
  t.set_srvc_id("4420");
  return t;
}

// Runs all checks before it touches the group, so a refused request leaves the model as it was.
// Space is taken first-fit: the lowest extent that is long enough wins, even if a later one would
// fit more tightly.
Status Model::VdCreate(const tvapi::VirtualDriveCreateRequest& req,
                       tvapi::VirtualDriveCreateReply* rep) {
  if (req.dg_id() < 0 || req.dg_id() >= kMaxDgs) {
    return InvalidArgument(Fmt("DG ID %d is outside 0-3", req.dg_id()));
  }
  auto it = dgs_.find(req.dg_id());
  if (it == dgs_.end()) return NotFound(Fmt("DG%d does not exist", req.dg_id()));
  Dg& dg = it->second;
  tvapi::DriveGroupState state = DgState(dg);
  if (state == tvapi::DGS_FAILED || state == tvapi::DGS_OFFLINE || state == tvapi::DGS_RESCUE) {
    return Precondition(
        Fmt("DG%d is %s; no VD can be created on it", dg.id, DgStateName(state).c_str()));
  }
  // Only a foreground initialization blocks creation; a background one lets VDs be created while
  // it runs.
  if ((dg.flags & tvapi::DGF_INIT) && dg.init_type == tvapi::DGIT_FOREGROUND) {
    return Precondition(
        Fmt("DG%d is being initialized in the foreground (%.2f%%); create VDs "
            "when it completes",
            dg.id, dg.sync_pos * 100.0 / static_cast<double>(dg.member_blocks)));
  }
  if (!req.all_size() && req.size() == 0) return InvalidArgument("VD size is 0 bytes");
  // Takes the lowest unused ID, so the ID of a deleted VD is given out again. With VD0 and VD2
  // present, the new one becomes VD1.
  int vd_id = -1;
  for (int c = 0; c < kMaxVdsPerDg && vd_id < 0; ++c) {
    if (!dg.vds.count(c)) vd_id = c;
  }
  if (vd_id < 0) return Precondition(Fmt("DG%d already has 16 VDs (VD0-VD15)", dg.id));
  auto free = FreeExtents(dg);
  uint64_t largest = 0;
  for (const auto& e : free) largest = std::max(largest, e.second);
  // A full group is reported here, before the size is looked at. It also means that an all_size
  // request asks for at least one block.
  if (largest == 0) return Precondition(Fmt("DG%d has no free space", dg.id));
  // A byte size is rounded up to whole blocks, so one byte more than two blocks takes three.
  // all_size takes the largest single extent, not the sum of the free space, since a VD must be
  // contiguous.
  uint64_t want = req.all_size() ? largest : (req.size() + kBlockSize - 1) / kBlockSize;
  // UINT64_MAX stands for no fit, because 0 is a valid offset.
  uint64_t offset = UINT64_MAX;
  for (const auto& [off, len] : free) {
    if (len >= want) {
      offset = off;
      break;
    }
  }
  if (offset == UINT64_MAX) {
    return Precondition(
        Fmt("DG%d has no free extent of %llu blocks (%llu B); the largest is "
            "%llu blocks (%llu B)",
            dg.id, static_cast<unsigned long long>(want),
            static_cast<unsigned long long>(want * kBlockSize),
            static_cast<unsigned long long>(largest),
            static_cast<unsigned long long>(largest * kBlockSize)));
  }
  Vd vd;
  vd.id = vd_id;
  vd.name = req.name().empty() ? Fmt("vd%d", vd_id) : req.name();
  vd.description = req.description();
  vd.blocks = want;
  vd.offset = offset;
  vd.uuid = NewUuid();
  // The choice is stored with the VD, and later code reads this field instead of testing the ID
  // again.
  vd.exported = vd_id % 2 == 1;
  dg.vds[vd_id] = vd;
  rep->set_vd_id(vd_id);
  rep->set_vd_uuid(vd.uuid);
  Emit(tvapi::EVS_INFO, kEvVdCreated,
       {{"dg_id", std::to_string(dg.id)},
        {"vd_id", std::to_string(vd_id)},
        {"blocks", std::to_string(want)},
        {"dev_path", VdDevPath(dg.id, vd_id)}});
  return Status::Ok();
}

// An empty ID list does not filter, and all overrides both lists. Groups that are asked for but do
// not exist are passed over without an error.
Status Model::VdList(const tvapi::VirtualDriveListRequest& req, tvapi::VirtualDriveListReply* rep) {
  std::set<int> found;
  for (const auto& [dg_id, dg] : dgs_) {
    if (!req.all() && req.dg_ids_size() > 0 &&
        std::find(req.dg_ids().begin(), req.dg_ids().end(), dg_id) == req.dg_ids().end()) {
      continue;
    }
    tvapi::DriveGroupState state = DgState(dg);
    for (const auto& [vd_id, vd] : dg.vds) {
      if (!req.all() && req.vd_ids_size() > 0 &&
          std::find(req.vd_ids().begin(), req.vd_ids().end(), vd_id) == req.vd_ids().end()) {
        continue;
      }
      // IDs are collected across all selected groups, so a requested ID counts as failed only when
      // none of them has it. If VD2 is in DG0 but not in DG1, asking both for VD2 reports no
      // failure.
      found.insert(vd_id);
      tvapi::VirtualDriveAbstract* a = rep->add_virtual_drives();
      a->set_dg_id(dg_id);
      a->set_vd_id(vd_id);
      a->set_name(vd.name);
      a->set_block_num(vd.blocks);
      a->set_dev_path(VdDevPath(dg_id, vd_id));
      // A VD has no state of its own; it shows that of its group.
      a->set_state(state);
      a->set_exported(vd.exported);
      a->set_uuid(vd.uuid);
    }
  }
  if (!req.all()) {
    for (int32_t id : req.vd_ids()) {
      if (!found.count(id)) rep->add_failed_vd_ids(id);
    }
  }
  return Status::Ok();
}

Status Model::VdListId(const tvapi::VirtualDriveListIDRequest& req,
                       tvapi::VirtualDriveListIDReply* rep) {
  // The request field is unsigned, so a huge value may turn negative in this cast. The range check
  // on the original value runs before the iterator is used.
  auto it = dgs_.find(static_cast<int>(req.dg_id()));
  if (req.dg_id() >= static_cast<uint32_t>(kMaxDgs) || it == dgs_.end()) {
    return NotFound(Fmt("DG%u does not exist", req.dg_id()));
  }
  for (const auto& [id, vd] : it->second.vds) rep->add_vd_ids(static_cast<uint32_t>(id));
  return Status::Ok();
}

Status Model::VdDescribe(const tvapi::VirtualDriveDescribeRequest& req,
                         tvapi::VirtualDriveDescribeReply* rep) {
  if (req.dg_id() < 0 || req.dg_id() >= kMaxDgs) {
    return InvalidArgument(Fmt("DG ID %d is outside 0-3", req.dg_id()));
  }
  auto it = dgs_.find(req.dg_id());
  if (it == dgs_.end()) return NotFound(Fmt("DG%d does not exist", req.dg_id()));
  const Dg& dg = it->second;
  auto vit = dg.vds.find(req.vd_id());
  if (vit == dg.vds.end()) {
    return NotFound(Fmt("VD%d does not exist in DG%d", req.vd_id(), req.dg_id()));
  }
  const Vd& vd = vit->second;
  tvapi::VirtualDriveInfo* info = rep->mutable_virtual_drive();
  info->set_dg_id(dg.id);
  info->set_vd_id(vd.id);
  info->set_name(vd.name);
  info->set_nqn(VdNqn(vd));
  info->set_vender("Vantorix");
  info->set_model("Vantorix Virtual Drive");
  info->set_serial(VdSerial(dg.id, vd));
  info->set_fw_rev("2.4.1");
  info->set_block_num(vd.blocks);
  info->set_dev_path(VdDevPath(dg.id, vd.id));
  info->set_state(DgState(dg));
  info->set_description(vd.description);
  info->set_uuid(vd.uuid);
  // A VD that is not exported has an empty target list. An exported one gets the port with itself
  // as the only subsystem, even if other VDs share that port.
  if (vd.exported) {
    tvapi::ExportedTarget* t = info->add_exported_targets();
    *t = ExportPort();
    tvapi::ExportedTarget::Subsystem sub;
    sub.set_target_name(info->nqn());
    sub.set_dg_id(dg.id);
    sub.set_vd_id(vd.id);
    sub.set_enable(true);
    sub.set_dev_path(info->dev_path());
    (*t->mutable_subsystems())[info->nqn()] = sub;
  }
  return Status::Ok();
}

// Only a missing group fails the whole call. Problems with single VDs go into failed_vds while the
// rest are still deleted, so the caller has to read that list even when the status is Ok.
Status Model::VdDelete(const tvapi::VirtualDriveDeleteRequest& req,
                       tvapi::VirtualDriveDeleteReply* rep) {
  auto it = dgs_.find(static_cast<int>(req.dg_id()));
  if (req.dg_id() >= static_cast<uint32_t>(kMaxDgs) || it == dgs_.end()) {
    return NotFound(Fmt("DG%d does not exist", static_cast<int32_t>(req.dg_id())));
  }
  Dg& dg = it->second;
  for (uint32_t id : req.vd_ids()) {
    auto fail = [&](Code code, const std::string& msg) {
      tvapi::FailedIDStatus* f = rep->add_failed_vds();
      f->set_id(id);
      f->set_code(static_cast<uint32_t>(code));
      f->set_error_message(msg);
    };
    // The lookup is repeated for every ID because earlier passes erase entries. An ID listed twice
    // is deleted once and then reported as not found.
    auto vit = dg.vds.find(static_cast<int>(id));
    if (id >= static_cast<uint32_t>(kMaxVdsPerDg) || vit == dg.vds.end()) {
      fail(Code::kNotFound, Fmt("VD%u does not exist in DG%d", id, dg.id));
      continue;
    }
    if (vit->second.exported && !req.force()) {
      fail(Code::kFailedPrecondition,
           Fmt("VD%u of DG%d is exported on NVMe-oF port %d; delete it with force", id, dg.id,
               kExportPort));
      continue;
    }
    // The event has to be emitted before the erase, since it reads the exported flag through the
    // iterator that the erase invalidates.
    Emit(tvapi::EVS_INFO, kEvVdDeleted,
         {{"dg_id", std::to_string(dg.id)},
          {"vd_id", std::to_string(id)},
          {"forced", vit->second.exported ? " while exported" : ""}});
    dg.vds.erase(vit);
  }
  return Status::Ok();
}

}  // namespace sim
