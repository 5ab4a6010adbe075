// Physical drives: creation from NVMe devices, listing, description, deletion, markers,
// hotspare roles, locating and replacement.
#include <algorithm>
#include <cmath>

#include "model.h"
#include "raid_math.h"

namespace sim {
namespace {

// 100 MiB, which is the 104857600 spelled out in PdCreate's refusal message; the two must change
// together.
constexpr uint64_t kMinRestrictedBytes = 100ull << 20;

Status CheckPdId(int32_t id) {
  // The text 0-31 is fixed, so it has to follow any change of kMaxPds.
  if (id < 0 || id >= kMaxPds) return InvalidArgument(Fmt("PD ID %d is outside 0-31", id));
  return Status::Ok();
}

std::string OnOff(bool b) { return b ? "on" : "off"; }

}  // namespace

// A restricted size wins over the drive's capacity, and it still counts when the drive is missing.
// A missing drive without a restriction gives 0.
uint64_t Model::PdSectors(const Pd& pd) const {
  if (pd.restricted_sects != 0) return pd.restricted_sects;
  return pd.drive >= 0 ? drives_[pd.drive].capacity / kSectorSize : 0;
}

// Handles the devices one by one and reports each in its own result, so the call returns Ok even
// if some or all devices were refused. PDs made earlier in the loop are already in pds_: naming
// the same device twice creates it once and refuses the second with kAlreadyExists.
Status Model::PdCreate(const tvapi::PhysicalDriveCreateRequest& req,
                       tvapi::PhysicalDriveCreateReply* rep) {
  if (req.nvme_devs_size() == 0) return InvalidArgument("no device given");
  for (int i = 0; i < req.nvme_devs_size(); ++i) {
    const std::string& name = req.nvme_devs(i);
    tvapi::PhysicalDriveCreateResult* r = rep->add_pds();
    r->set_reqname(name);
    // Set before the checks, so a refused device reports -1 and not the default 0, which is a
    // valid PD ID.
    r->set_pd_id(-1);
    auto refuse = [&](Code code, const std::string& msg) {
      r->set_code(static_cast<int32_t>(code));
      r->set_error_message(msg);
    };
    int drive = ResolveDevice(name);
    if (drive < 0) {
      refuse(Code::kNotFound, name.rfind("/dev/sd", 0) == 0 ? name + " is not an NVMe drive"
                                                            : "no NVMe drive matches " + name);
      continue;
    }
    const NvmeDrive& d = drives_[drive];
    if (const Pd* old = PdByDrive(drive)) {
      refuse(Code::kAlreadyExists, Fmt("%s is already PD%d", d.dev_path().c_str(), old->id));
      continue;
    }
    if (!d.in_use.empty()) {
      refuse(Code::kFailedPrecondition, d.dev_path() + " is in use by the host: " + d.in_use);
      continue;
    }
    // Stays 0 when no size is requested, which PdSectors reads as the whole drive.
    uint64_t restricted = 0;
    if (req.restricted_size() != 0) {
      if (req.restricted_size() < kMinRestrictedBytes || req.restricted_size() > d.capacity) {
        refuse(Code::kInvalidArgument,
               Fmt("restricted size %llu B is outside 104857600-%llu B of %s",
                   static_cast<unsigned long long>(req.restricted_size()),
                   static_cast<unsigned long long>(d.capacity), d.dev_path().c_str()));
        continue;
      }
      // Integer division drops any part of a sector left at the end of the requested size.
      restricted = req.restricted_size() / kSectorSize;
    }
    // IDs pair with devices by position, and the list may be shorter. With three devices and
    // pd_ids {5}, the first asks for PD5 and the other two get -1, which means the lowest free ID.
    int id = i < req.pd_ids_size() ? req.pd_ids(i) : -1;
    if (id == -1) {
      // The test of id in the loop condition stops the search at the first gap: with PD0, PD1 and
      // PD3 in use, the result is 2.
      for (int c = 0; c < kMaxPds && id == -1; ++c) {
        if (!pds_.count(c)) id = c;
      }
      if (id == -1) {
        refuse(Code::kResourceExhausted, "all 32 PD IDs (0-31) are in use");
        continue;
      }
    } else if (id < 0 || id >= kMaxPds) {
      refuse(Code::kInvalidArgument, Fmt("PD ID %d is outside 0-31", id));
      continue;
    } else if (pds_.count(id)) {
      refuse(Code::kAlreadyExists, Fmt("PD ID %d is already in use", id));
      continue;
    }
    Pd pd;
    pd.id = id;
    // The guid is the drive's NQN, so it stays the same if the drive is deleted and created again,
    // while the uuid is requested anew for each PD.
    pd.guid = d.nqn;
    pd.uuid = NewUuid();
    pd.drive = drive;
    pd.restricted_sects = restricted;
    pd.model = d.model;
    pd.serial = d.serial;
    if (req.door_bell_forward()) pd.flags |= tvapi::PDF_DBLFWD;
    if (req.no_metadata()) pd.flags |= tvapi::PDF_NO_METADATA;
    pds_[id] = pd;
    r->set_pd_id(id);
    r->set_guid(pd.guid);
    r->set_pd_uuid(pd.uuid);
    Emit(tvapi::EVS_INFO, kEvPdCreated,
         {{"pd_id", std::to_string(id)}, {"device", name}, {"guid", pd.guid}});
  }
  NoteStateChanges();
  return Status::Ok();
}

// Shared by PdList and PdDescribe, so both report the same values. A missing drive shows slot and
// NUMA node -1 and an empty path; model and serial are copies held in the PD and remain visible.
void Model::FillPdAbstract(const Pd& pd, tvapi::PhysicalDriveAbstract* a) const {
  const NvmeDrive* d = pd.drive >= 0 ? &drives_[pd.drive] : nullptr;
  a->set_slot_id(d ? d->slot_id : -1);
  a->set_pd_id(static_cast<uint32_t>(pd.id));
  a->set_dg_id(pd.dg_id);
  a->set_guid(pd.guid);
  a->set_model(pd.model);
  a->set_serial(pd.serial);
  a->set_sector_num(PdSectors(pd));
  a->set_state(PdState(pd));
  a->set_rebuilding_dg_id(RebuildingDg());
  a->set_is_locating(pd.flags & tvapi::PDF_LOCATING);
  a->set_devpath(d ? d->dev_path() : "");
  a->set_numa_node(d ? d->numa_node : -1);
  a->set_uuid(pd.uuid);
  // A PD outside any DG finds no entry here, so its DG state and its sync and rebuild positions
  // stay unset.
  auto dg = dgs_.find(pd.dg_id);
  if (dg != dgs_.end()) {
    a->set_dg_state(DgState(dg->second));
    if (dg->second.flags & (tvapi::DGF_INIT | tvapi::DGF_RESYNC)) {
      a->set_sync_cur_pos(static_cast<uint64_t>(dg->second.sync_pos));
      a->set_sync_end_pos(dg->second.member_blocks);
    }
    if (pd.flags & tvapi::PDF_DEGRADED) {
      // Both rebuild positions are turned from blocks into sectors, so their ratio is the
      // progress. The cast comes before the multiplication, which drops any fraction of a block.
      a->set_rebuild_cur_pos(static_cast<uint64_t>(pd.rebuild_pos) * (kBlockSize / kSectorSize));
      a->set_rebuild_end_pos(dg->second.member_blocks * (kBlockSize / kSectorSize));
    }
  }
}

// The free filter takes precedence over all, and either one skips the check of dg_id. A dg_id of
// -1 lists the PDs outside any DG, hotspares included, whereas free leaves hotspares out.
Status Model::PdList(const tvapi::PhysicalDriveListRequest& req,
                     tvapi::PhysicalDriveListReply* rep) {
  if (!req.all() && !req.free()) {
    if (req.dg_id() < -1 || req.dg_id() >= kMaxDgs) {
      return InvalidArgument(Fmt("DG ID %d is outside 0-3", req.dg_id()));
    }
    if (req.dg_id() >= 0 && !dgs_.count(req.dg_id())) {
      return NotFound(Fmt("DG%d does not exist", req.dg_id()));
    }
  }
  for (const auto& [id, pd] : pds_) {
    if (req.free()) {
      if (pd.dg_id >= 0 || pd.hotspare()) continue;
    } else if (!req.all() && pd.dg_id != req.dg_id()) {
      continue;
    }
    FillPdAbstract(pd, rep->add_physical_drives());
  }
  return Status::Ok();
}

Status Model::PdListId(const tvapi::PhysicalDriveListIDRequest&,
                       tvapi::PhysicalDriveListIDReply* rep) {
  for (const auto& [id, pd] : pds_) rep->add_pd_ids(static_cast<uint32_t>(id));
  return Status::Ok();
}

Status Model::PdDescribe(const tvapi::PhysicalDriveDescribeRequest& req,
                         tvapi::PhysicalDriveDescribeReply* rep) {
  Status st = CheckPdId(req.pd_id());
  if (!st.ok()) return st;
  auto it = pds_.find(req.pd_id());
  if (it == pds_.end()) return NotFound(Fmt("PD%d does not exist", req.pd_id()));
  const Pd& pd = it->second;
  // The abstract serves as a scratch copy: its fields are moved over one by one because the reply
  // uses a different message type.
  tvapi::PhysicalDriveAbstract a;
  FillPdAbstract(pd, &a);
  tvapi::PhysicalDriveInfo* info = rep->mutable_physical_drive();
  info->set_slot_id(a.slot_id());
  info->set_pd_id(pd.id);
  info->set_dg_id(a.dg_id());
  info->set_guid(a.guid());
  info->set_model(a.model());
  info->set_serial(a.serial());
  info->set_sector_num(a.sector_num());
  info->set_state(a.state());
  info->set_rebuild_cur_pos(a.rebuild_cur_pos());
  info->set_rebuild_end_pos(a.rebuild_end_pos());
  info->set_rebuilding_dg_id(a.rebuilding_dg_id());
  info->set_dg_state(a.dg_state());
  info->set_sync_cur_pos(a.sync_cur_pos());
  info->set_sync_end_pos(a.sync_end_pos());
  info->set_devpath(a.devpath());
  info->set_uuid(pd.uuid);
  info->set_numa_node(a.numa_node());
  auto& attrs = *info->mutable_attrs();
  std::string role = "none";
  // The global role is tested first; EditHotspare keeps it and the DG list from being set
  // together.
  if (pd.global_spare) {
    role = "global";
  } else if (!pd.spare_for.empty()) {
    role = JoinIds(std::vector<int>(pd.spare_for.begin(), pd.spare_for.end()));
  }
  attrs["hotspare"] = role;
  attrs["locating"] = OnOff(pd.flags & tvapi::PDF_LOCATING);
  attrs["door_bell_forward"] = OnOff(pd.flags & tvapi::PDF_DBLFWD);
  attrs["restricted_size"] =
      pd.restricted_sects ? std::to_string(pd.restricted_sects * kSectorSize) : "none";
  attrs["flags"] = Fmt("0x%08x", pd.flags);
  // A missing PD ends here with Ok and no drive attributes or health log, because a negative index
  // must not reach drives_.
  if (pd.drive < 0) return Status::Ok();
  const NvmeDrive& d = drives_[pd.drive];
  attrs["vendor"] = d.vendor;
  attrs["fw_rev"] = d.fw_rev;
  attrs["pci_address"] = d.address;
  attrs["nsid"] = "1";
  attrs["namespace_uuid"] = d.ns_uuid;

  // A plausible health log: a few years of service, warmer drives in higher bays.
  tvapi::NVMeSMARTLog* s = info->mutable_smart_log();
  uint64_t i = static_cast<uint64_t>(d.index);
  // The base of 21900 hours is two and a half years. For drive index 2 at two hours past 1.7e9
  // seconds, the sum is 21900 + 274 + 2 = 22176.
  double hours = 21900 + 137.0 * static_cast<double>(i) + (Now() - 1.7e9) / 3600.0;
  bool bad = pd.flags & tvapi::PDF_ERROR;
  s->set_critical_warning(bad ? 0x04 : 0);
  // The rise wraps after nine drives: index 8 reads 42, index 9 is back at 34.
  s->set_temperature(34 + static_cast<uint32_t>(i % 9));
  // The 8 of a bad PD lies below the threshold of 10 set on the next line, so the log agrees with
  // the marker.
  s->set_available_spare(bad ? 8 : 100);
  s->set_spare_thresh(10);
  s->set_percent_used(static_cast<uint32_t>(2 + i % 5));
  s->set_data_units_read_low(812345678ull + i * 7340033ull);
  s->set_data_units_written_low(534217801ull + i * 5242877ull);
  s->set_host_reads_low(91827364512ull + i * 1234567ull);
  s->set_host_writes_low(45612378901ull + i * 7654321ull);
  s->set_controller_busy_time_low(4321 + i * 17);
  s->set_power_cycles_low(41 + i);
  // An early clock can make the sum negative, and converting a negative double to an unsigned
  // integer is undefined, hence the floor of 0.
  s->set_power_on_hours_low(static_cast<uint64_t>(std::max(0.0, hours)));
  s->set_unsafe_shutdown_low(3 + i % 4);
  s->set_media_errors_low(bad ? 17 : 0);
  s->set_number_of_error_log_entries_low(bad ? 212 : i % 3);
  s->set_thermal_temperature_1_transition_count(static_cast<uint32_t>(i % 2));
  s->set_thermal_temperature_1_total_time(static_cast<uint32_t>(i % 2) * 45);
  // What the inventory stages for this drive.
  if (d.smart.critical_warning) s->set_critical_warning(*d.smart.critical_warning);
  // Staged values are optional, and an absent one leaves the computed value. They are applied
  // last, so they also override what a PD marked bad would show.
  if (d.smart.temperature) s->set_temperature(*d.smart.temperature);
  if (d.smart.available_spare) s->set_available_spare(*d.smart.available_spare);
  if (d.smart.percent_used) s->set_percent_used(*d.smart.percent_used);
  return Status::Ok();
}

// Failures are listed per ID and do not stop the loop or change the Ok status. An ID given twice
// is deleted the first time and reported as kNotFound the second.
Status Model::PdDelete(const tvapi::PhysicalDriveDeleteRequest& req,
                       tvapi::PhysicalDriveDeleteReply* rep) {
  for (uint32_t id : req.pd_ids()) {
    auto fail = [&](Code code, const std::string& msg) {
      tvapi::FailedIDStatus* f = rep->add_failed_pds();
      f->set_id(id);
      f->set_code(static_cast<uint32_t>(code));
      f->set_error_message(msg);
    };
    auto it = pds_.find(static_cast<int>(id));
    if (id >= static_cast<uint32_t>(kMaxPds) || it == pds_.end()) {
      fail(Code::kNotFound, Fmt("PD%u does not exist", id));
      continue;
    }
    Pd& pd = it->second;
    // DG slots look their PDs up with pds_.at(), which throws on an unknown ID, so a member must
    // not be erased here.
    if (pd.dg_id >= 0) {
      fail(Code::kFailedPrecondition,
           Fmt("PD%u is a member of DG%d; delete the DG or replace the PD first", id, pd.dg_id));
      continue;
    }
    if (pd.drive >= 0) wiped_drives_.push_back(pd.drive);
    // The event has to be built before the erase, since pd refers to the entry that the erase
    // destroys.
    Emit(tvapi::EVS_INFO, kEvPdDeleted, {{"pd_id", std::to_string(id)}, {"guid", pd.guid}});
    pds_.erase(it);
  }
  NoteStateChanges();
  return Status::Ok();
}

// Picks the handler by attribute name. The handlers make their checks before their changes, so a
// refused edit leaves the PD as it was and logs nothing.
Status Model::PdEdit(const tvapi::PhysicalDriveEditRequest& req, tvapi::PhysicalDriveEditReply*) {
  Status st = CheckPdId(req.pd_id());
  if (!st.ok()) return st;
  auto it = pds_.find(req.pd_id());
  if (it == pds_.end()) return NotFound(Fmt("PD%d does not exist", req.pd_id()));
  Pd& pd = it->second;
  if (req.attr() == "marker") {
    st = EditMarker(pd, req.val());
  } else if (req.attr() == "hotspare") {
    st = EditHotspare(pd, req.val());
  } else if (req.attr() == "locating") {
    if (req.val() != "start" && req.val() != "stop") {
      return InvalidArgument("invalid locating value \"" + req.val() + "\" (expects start, stop)");
    }
    // The event below indexes drives_ with pd.drive, so a missing drive has to be refused first.
    if (pd.drive < 0) return Precondition(Fmt("PD%d is missing; its slot cannot blink", pd.id));
    bool on = req.val() == "start";
    // Repeating start or stop is accepted: the flag does not change, but the event is logged
    // again.
    pd.flags = on ? (pd.flags | tvapi::PDF_LOCATING) : (pd.flags & ~tvapi::PDF_LOCATING);
    Emit(tvapi::EVS_INFO, kEvPdLocating,
         {{"pd_id", std::to_string(pd.id)},
          {"slot_id", std::to_string(drives_[pd.drive].slot_id)},
          {"action", on ? "started" : "stopped"}});
  } else {
    return InvalidArgument("unknown PD attribute \"" + req.attr() +
                           "\" (expects marker, hotspare, locating)");
  }
  if (st.ok()) {
    // An edit may open a need for a spare or provide one. States are noted afterwards, so that
    // whatever TakeHotspares changes is seen too.
    TakeHotspares();
    NoteStateChanges();
  }
  return st;
}

// Moves a PD between its marker states. Offline needs a DG member with neither the offline nor the
// bad mark, online undoes offline, bad is accepted from any other state while the drive is
// present, and good needs a bad PD that has left its DG.
Status Model::EditMarker(Pd& pd, const std::string& val) {
  const std::string name = Fmt("PD%d", pd.id);
  auto dg = dgs_.find(pd.dg_id);
  if (val == "offline") {
    if (dg == dgs_.end()) {
      return Precondition(name + " is not a member of any DG; only members can be taken offline");
    }
    if (pd.drive < 0) return Precondition(name + " is missing");
    if (pd.flags & (tvapi::PDF_DISABLED | tvapi::PDF_ERROR)) {
      return Precondition(name + " is already " + PdStateName(PdState(pd)));
    }
    // Builds the DG as it would be afterwards, in slot order. Members that are not online count as
    // lost too, rebuilding ones included: with slots 4, 5, 6 and PD5 rebuilding, taking PD6
    // offline tests {false, true, true}.
    std::vector<bool> lost;
    for (int id : dg->second.slots) {
      lost.push_back(id == pd.id || PdState(pds_.at(id)) != tvapi::PDS_ONLINE);
    }
    if (!Survives(dg->second.mode, lost)) {
      return Precondition(Fmt("taking %s offline would fail DG%d (%s has no redundancy left)",
                              name.c_str(), dg->first, ModeName(dg->second.mode).c_str()));
    }
    pd.flags |= tvapi::PDF_DISABLED;
    // Going offline abandons a rebuild in progress; the online marker starts it again from 0.
    pd.flags &= ~tvapi::PDF_DEGRADED;
    pd.rebuild_pos = 0;
  } else if (val == "online") {
    if (!(pd.flags & tvapi::PDF_DISABLED)) {
      return Precondition(name + " is not offline (state " + PdStateName(PdState(pd)) + ")");
    }
    pd.flags &= ~tvapi::PDF_DISABLED;
    // Writes went past it while it was offline: it comes back through a rebuild.
    pd.flags |= tvapi::PDF_DEGRADED;
    pd.rebuild_pos = 0;
  } else if (val == "bad") {
    if (pd.drive < 0) return Precondition(name + " is missing");
    if (pd.flags & tvapi::PDF_ERROR) return Precondition(name + " is already marked bad");
    pd.flags |= tvapi::PDF_ERROR;
    pd.flags &= ~(tvapi::PDF_DISABLED | tvapi::PDF_DEGRADED);
    pd.rebuild_pos = 0;
    // A bad PD gives up its spare roles, in line with EditHotspare, which refuses to assign one to
    // it. Marking it good later does not bring them back.
    pd.global_spare = false;
    pd.spare_for.clear();
  } else if (val == "good") {
    if (!(pd.flags & tvapi::PDF_ERROR)) return Precondition(name + " is not marked bad");
    // A member has to be replaced first. PdReplace can leave the old PD outside the DG with its
    // bad mark intact, and then this marker clears it.
    if (dg != dgs_.end()) {
      return Precondition(
          Fmt("%s is still in DG%d; replace it before marking it good", name.c_str(), pd.dg_id));
    }
    pd.flags &= ~tvapi::PDF_ERROR;
  } else {
    return InvalidArgument("invalid marker value \"" + val +
                           "\" (expects offline, online, bad, good)");
  }
  Emit(val == "good" || val == "online" ? tvapi::EVS_INFO : tvapi::EVS_WARN, kEvPdMarked,
       {{"pd_id", std::to_string(pd.id)}, {"marker", val}});
  return Status::Ok();
}

// Keeps three rules: a DG member holds no spare role, global and a DG list exclude each other, and
// a new role needs a drive that is present and not bad. Removing a role with none also works for
// missing or bad PDs.
Status Model::EditHotspare(Pd& pd, const std::string& val) {
  const std::string name = Fmt("PD%d", pd.id);
  if (pd.dg_id >= 0) {
    return Precondition(
        Fmt("%s is a member of DG%d and cannot be a hotspare", name.c_str(), pd.dg_id));
  }
  if (val == "none") {
    pd.global_spare = false;
    pd.spare_for.clear();
  } else {
    if (pd.drive < 0) return Precondition(name + " is missing");
    if (pd.flags & tvapi::PDF_ERROR) return Precondition(name + " is marked bad");
    if (val == "global") {
      pd.global_spare = true;
      pd.spare_for.clear();
    } else {
      // IDs collect here and reach the PD after the whole list has passed, so an error in a later
      // word leaves the old role in place. Repeated IDs merge.
      std::set<int> ids;
      size_t i = 0;
      // The test is <= so that an empty last word is seen and refused. "0,2" yields "0" at i = 0,
      // "2" at i = 2, and ends at i = 4; "0," yields an empty word at i = 2, as does an empty
      // value at i = 0.
      while (i <= val.size()) {
        size_t comma = val.find(',', i);
        if (comma == std::string::npos) comma = val.size();
        std::string word = val.substr(i, comma - i);
        // Accepting one or two digits rules out signs and spaces and keeps stoi from throwing.
        if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos ||
            word.size() > 2) {
          return InvalidArgument("invalid hotspare value \"" + val +
                                 "\" (expects none, global or DG IDs such as 0,2)");
        }
        int id = std::stoi(word);
        auto dg = dgs_.find(id);
        if (dg == dgs_.end()) return NotFound(Fmt("DG%d does not exist", id));
        if (dg->second.mode == tvapi::DGM_RAID0) {
          return Precondition(Fmt("DG%d is RAID0 and has no redundancy to rebuild", id));
        }
        // The comparison is in member blocks and starts from PdSectors, so a restricted size
        // counts, not the full capacity of the drive.
        uint64_t give = MemberBlocks(PdSectors(pd) * kSectorSize);
        if (give < dg->second.member_blocks) {
          return Precondition(Fmt("%s gives %llu blocks; DG%d needs %llu per member", name.c_str(),
                                  static_cast<unsigned long long>(give), id,
                                  static_cast<unsigned long long>(dg->second.member_blocks)));
        }
        ids.insert(id);
        i = comma + 1;
      }
      pd.global_spare = false;
      pd.spare_for = ids;
    }
  }
  Emit(tvapi::EVS_INFO, kEvPdHotspare, {{"pd_id", std::to_string(pd.id)}, {"role", val}});
  return Status::Ok();
}

// Leaves the bad mark in place, so a failed PD stays failed outside its DG. The DG's slot still
// names this PD afterwards, and the caller has to put another ID there.
void Model::FreeMember(Pd& pd) {
  pd.dg_id = -1;
  pd.flags &= ~(tvapi::PDF_DISABLED | tvapi::PDF_DEGRADED);
  pd.rebuild_pos = 0;
}

// Puts another drive into the old PD's slot and starts a rebuild. A device that already is a PD
// outside any DG joins under its own ID and the old PD becomes free; any other device takes over
// the old ID. All checks come before the first change, so a refusal alters nothing.
Status Model::PdReplace(const tvapi::PhysicalDriveReplaceRequest& req,
                        tvapi::PhysicalDriveReplaceReply*) {
  Status st = CheckPdId(req.old_pd());
  if (!st.ok()) return st;
  auto it = pds_.find(req.old_pd());
  if (it == pds_.end()) return NotFound(Fmt("PD%d does not exist", req.old_pd()));
  Pd& old = it->second;
  auto dgit = dgs_.find(old.dg_id);
  if (dgit == dgs_.end()) {
    return Precondition(Fmt("PD%d is not a member of any DG; there is nothing to replace", old.id));
  }
  Dg& dg = dgit->second;
  int drive = ResolveDevice(req.new_dev_id());
  if (drive < 0) return NotFound("no NVMe drive matches " + req.new_dev_id());
  const NvmeDrive& d = drives_[drive];
  const Pd* existing = PdByDrive(drive);
  if (existing) {
    if (existing->id == old.id) {
      return Precondition(d.dev_path() + Fmt(" already is PD%d", old.id));
    }
    if (existing->dg_id >= 0) {
      return Precondition(
          Fmt("%s is PD%d of DG%d", d.dev_path().c_str(), existing->id, existing->dg_id));
    }
    if (existing->flags & tvapi::PDF_ERROR) {
      return Precondition(
          Fmt("%s is PD%d, which is marked bad", d.dev_path().c_str(), existing->id));
    }
  } else if (!d.in_use.empty()) {
    return Precondition(d.dev_path() + " is in use by the host: " + d.in_use);
  }
  // An existing PD offers its possibly restricted size, a new device its full capacity.
  uint64_t give = MemberBlocks(existing ? PdSectors(*existing) * kSectorSize : d.capacity);
  if (give < dg.member_blocks) {
    return Precondition(Fmt("%s gives %llu blocks; DG%d needs %llu per member",
                            d.dev_path().c_str(), static_cast<unsigned long long>(give), dg.id,
                            static_cast<unsigned long long>(dg.member_blocks)));
  }
  // The slot being replaced counts as lost even if the old PD is healthy, because the new drive
  // has to be rebuilt from the others. Replacing PD5 in slots 4, 5, 6 with the rest online gives
  // {false, true, false} and slot = 1.
  std::vector<bool> lost;
  size_t slot = 0;
  for (size_t i = 0; i < dg.slots.size(); ++i) {
    if (dg.slots[i] == old.id) slot = i;
    lost.push_back(dg.slots[i] == old.id || PdState(pds_.at(dg.slots[i])) != tvapi::PDS_ONLINE);
  }
  if (!Survives(dg.mode, lost)) {
    return Precondition(Fmt("DG%d cannot rebuild PD%d: %s has no redundancy left", dg.id, old.id,
                            ModeName(dg.mode).c_str()));
  }
  // Copied now because the second branch erases the entry that old refers to, while the events
  // below still need the ID.
  int old_id = old.id;
  int new_id;
  if (existing) {
    new_id = existing->id;
    FreeMember(old);
  } else {
    // A device that was not a PD yet takes over the old PD's ID; the old PD is gone.
    if (old.drive >= 0) wiped_drives_.push_back(old.drive);
    // Must precede the erase, since it reads the guid through old.
    Emit(tvapi::EVS_INFO, kEvPdDeleted, {{"pd_id", std::to_string(old.id)}, {"guid", old.guid}});
    pds_.erase(it);
    // The ID is about to name a different drive, so what was recorded under it for the old PD is
    // dropped.
    seen_pd_.erase(old_id);
    Pd pd;
    pd.id = new_id = old_id;
    pd.guid = d.nqn;
    pd.uuid = NewUuid();
    pd.drive = drive;
    pd.model = d.model;
    pd.serial = d.serial;
    pds_[new_id] = pd;
  }
  // Looked up again because from here on both branches share the code, and existing is a const
  // pointer that is null for a new device.
  Pd& np = pds_.at(new_id);
  // A hotspare that becomes a member loses its role, which keeps EditHotspare's rule that members
  // are not spares.
  np.global_spare = false;
  np.spare_for.clear();
  np.dg_id = dg.id;
  // This flag with position 0 is what FillPdAbstract reports as a rebuild at its start.
  np.flags |= tvapi::PDF_DEGRADED;
  np.rebuild_pos = 0;
  // The new ID goes into the same position, so the other members keep their slots.
  dg.slots[slot] = new_id;
  Emit(tvapi::EVS_WARN, kEvPdReplaced,
       {{"old_pd_id", std::to_string(old_id)},
        {"pd_id", std::to_string(new_id)},
        {"dg_id", std::to_string(dg.id)},
        {"device", req.new_dev_id()},
        {"guid", np.guid}});
  Emit(tvapi::EVS_WARN, kEvRebuildStarted,
       {{"dg_id", std::to_string(dg.id)}, {"pd_id", std::to_string(new_id)}});
  NoteStateChanges();
  return Status::Ok();
}

}  // namespace sim
