// Drive groups: creation with the RAID rules, listing, description, deletion and settings
// (rebuild speed, locating, rescue mode, forced online), and hotspare takeover.
#include <algorithm>

#include "model.h"
#include "raid_math.h"

namespace sim {
namespace {

const char* InitName(tvapi::DriveGroupInitType t) {
  switch (t) {
    case tvapi::DGIT_BACKGROUND:
      return "background";
    case tvapi::DGIT_FOREGROUND:
      return "foreground";
    case tvapi::DGIT_FORCE_CLEAN:
      return "force_clean";
    default:
      return "default";
  }
}

// Gives the same words that DgEdit accepts for rebuild_speed, so a described value can be sent
// back.
const char* SpeedName(tvapi::RebuildSpeed s) {
  switch (s) {
    case tvapi::RBS_LOW:
      return "low";
    case tvapi::RBS_HIGH:
      return "high";
    default:
      return "normal";
  }
}

// Separates an ID that can never exist (INVALID_ARGUMENT) from one that merely does not exist now,
// which callers report as NOT_FOUND.
Status CheckDgId(int32_t id) {
  if (id < 0 || id >= kMaxDgs) return InvalidArgument(Fmt("DG ID %d is outside 0-3", id));
  return Status::Ok();
}

}  // namespace

// Marks the DG as initialising from position 0; TickDgs belongs to the progress part that follows.
// The default init type runs, and is reported, as background. It touches only the DG passed in, so
// DgCreate can use it before the DG is in dgs_.
void Model::StartInit(Dg& dg) {
  dg.flags |= tvapi::DGF_INIT;
  if (dg.init_type == tvapi::DGIT_FOREGROUND) dg.flags |= tvapi::DGF_ZERO_INIT;
  dg.sync_pos = 0;
  dg.sync_started = Now();
  Emit(tvapi::EVS_INFO, kEvDgInitStarted,
       {{"dg_id", std::to_string(dg.id)},
        {"init", dg.init_type == tvapi::DGIT_FOREGROUND ? "foreground" : "background"}});
}

// Uses the same position and start time fields as an init, so earlier progress in them is lost.
// The reason goes only into the event.
void Model::StartResync(Dg& dg, const std::string& reason) {
  dg.flags |= tvapi::DGF_RESYNC;
  dg.sync_pos = 0;
  dg.sync_started = Now();
  Emit(tvapi::EVS_WARN, kEvDgResyncStarted, {{"dg_id", std::to_string(dg.id)}, {"reason", reason}});
}

// Checks the whole request before changing anything, so a refusal leaves no PD half assigned. Then
// it takes a free ID, claims the members, chooses the initial sync and stores the DG.
Status Model::DgCreate(const tvapi::DriveGroupCreateRequest& req,
                       tvapi::DriveGroupCreateReply* rep) {
  tvapi::DriveGroupMode mode = req.mode();
  if (MinDrives(mode) == 0) {
    return InvalidArgument(Fmt("unknown RAID mode %d (expects RAID0, RAID1, RAID10, RAID5, RAID6)",
                               static_cast<int>(mode)));
  }
  if (req.init_type() < tvapi::DGIT_DEFAULT || req.init_type() > tvapi::DGIT_FORCE_CLEAN) {
    return InvalidArgument(Fmt("unknown init type %d", static_cast<int>(req.init_type())));
  }
  std::string count_err = CheckDriveCount(mode, req.pd_ids_size());
  if (!count_err.empty()) return InvalidArgument(count_err);
  std::vector<int> ids;
  // Starts at the maximum so that the first member sets it. The smallest member decides what each
  // one gives: members able to give 1000, 900 and 1200 blocks contribute 900 each.
  uint64_t member_blocks = UINT64_MAX;
  for (uint32_t raw : req.pd_ids()) {
    int id = static_cast<int>(raw);
    if (raw >= static_cast<uint32_t>(kMaxPds)) {
      return InvalidArgument(Fmt("PD ID %u is outside 0-31", raw));
    }
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
      return InvalidArgument(Fmt("PD%d is listed twice", id));
    }
    auto it = pds_.find(id);
    if (it == pds_.end()) return NotFound(Fmt("PD%d does not exist", id));
    const Pd& pd = it->second;
    if (pd.dg_id >= 0) return Precondition(Fmt("PD%d already belongs to DG%d", id, pd.dg_id));
    if (pd.hotspare()) {
      return Precondition(Fmt("PD%d is a hotspare; set its hotspare role to none first", id));
    }
    if (pd.drive < 0) return Precondition(Fmt("PD%d is missing", id));
    if (pd.flags & tvapi::PDF_ERROR) return Precondition(Fmt("PD%d is marked bad", id));
    member_blocks = std::min(member_blocks, MemberBlocks(PdSectors(pd) * kSectorSize));
    ids.push_back(id);
  }
  int dg_id = -1;
  // Takes the lowest free ID, so the ID of a deleted DG is used again. With DG0 and DG2 present,
  // the new one is DG1.
  for (int c = 0; c < kMaxDgs && dg_id < 0; ++c) {
    if (!dgs_.count(c)) dg_id = c;
  }
  if (dg_id < 0) return Precondition("all 4 drive groups (DG0-DG3) exist; delete one first");
  Dg dg;
  dg.id = dg_id;
  dg.name = req.name().empty() ? Fmt("dg%d", dg_id) : req.name();
  dg.description = req.description();
  dg.mode = mode;
  dg.uuid = NewUuid();
  dg.slots = ids;
  dg.member_blocks = member_blocks;
  dg.init_type = req.init_type();
  // The IDs were looked up above, so operator[] does not add entries here.
  for (int id : ids) pds_[id].dg_id = dg_id;
  Emit(tvapi::EVS_INFO, kEvDgCreated,
       {{"dg_id", std::to_string(dg_id)},
        {"mode", ModeName(mode)},
        {"pd_ids", JoinIds(ids)},
        {"blocks", std::to_string(dg.blocks())}});
  // RAID0 has no parity or mirror to bring in line, so it skips the background init. A foreground
  // init writes zeros and therefore runs for RAID0 too.
  bool redundant = mode != tvapi::DGM_RAID0;
  switch (dg.init_type) {
    case tvapi::DGIT_FORCE_CLEAN:
      // Parity and mirrors are taken as they are: a consistency check will find the difference.
      if (redundant) dg.flags |= tvapi::DGF_INCONSISTENT;
      break;
    case tvapi::DGIT_FOREGROUND:
      StartInit(dg);
      break;
    default:
      if (redundant) StartInit(dg);
      break;
  }
  // Stores a copy, so the init flags must be set before this line. NoteStateChanges must come
  // after it, since the DG is not in dgs_ until now.
  dgs_[dg_id] = dg;
  rep->set_dg_id(dg_id);
  rep->set_dg_uuid(dg.uuid);
  NoteStateChanges();
  return Status::Ok();
}

// Shared by DgList and DgDescribe, so both report the same derived values.
void Model::FillDgAbstract(const Dg& dg, tvapi::DriveGroupAbstract* a) const {
  a->set_dg_id(dg.id);
  a->set_block_num(dg.blocks());
  a->set_used_block_num(dg.used_blocks());
  a->set_free_block_num(dg.blocks() - dg.used_blocks());
  a->set_mode(dg.mode);
  a->set_state(DgState(dg));
  for (int id : dg.slots) a->add_pd_ids(id);
  a->set_vd_num(static_cast<int32_t>(dg.vds.size()));
  // Outside an init or resync the positions stay unset, because sync_pos then has no meaning.
  if (dg.flags & (tvapi::DGF_INIT | tvapi::DGF_RESYNC)) {
    a->set_sync_cur_pos(static_cast<uint64_t>(dg.sync_pos));
    a->set_sync_end_pos(dg.member_blocks);
  }
  // This is the one DG rebuilding in the whole system, or -1, so each DG reports the same value.
  a->set_rebuilding_dg_id(RebuildingDg());
  const tvapi::CCTask& t = cc_.task;
  // True only for the DG whose sub-task is current, not for those still waiting. The bounds test
  // is needed because, after the last sub-task completes, cur_idx equals the count until the next
  // TickCc closes the task.
  a->set_cc_running(t.running() && t.cur_idx() < static_cast<uint32_t>(t.sub_tasks_size()) &&
                    t.sub_tasks(static_cast<int>(t.cur_idx())).dg_id() ==
                        static_cast<uint32_t>(dg.id));
  auto err = cc_.dg_error.find(static_cast<uint32_t>(dg.id));
  a->set_cc_error(err != cc_.dg_error.end() && err->second);
  a->set_uuid(dg.uuid);
}

// Requested IDs that do not exist are left out without an error. With neither "all" nor any ID,
// the reply is empty.
Status Model::DgList(const tvapi::DriveGroupListRequest& req, tvapi::DriveGroupListReply* rep) {
  for (const auto& [id, dg] : dgs_) {
    if (!req.all() &&
        std::find(req.dg_ids().begin(), req.dg_ids().end(), id) == req.dg_ids().end()) {
      continue;
    }
    FillDgAbstract(dg, rep->add_drive_groups());
  }
  return Status::Ok();
}

Status Model::DgListId(const tvapi::DriveGroupListIDRequest&, tvapi::DriveGroupListIDReply* rep) {
  for (const auto& [id, dg] : dgs_) rep->add_dg_ids(static_cast<uint32_t>(id));
  return Status::Ok();
}

Status Model::DgDescribe(const tvapi::DriveGroupDescribeRequest& req,
                         tvapi::DriveGroupDescribeReply* rep) {
  Status st = CheckDgId(req.dg_id());
  if (!st.ok()) return st;
  auto it = dgs_.find(req.dg_id());
  if (it == dgs_.end()) return NotFound(Fmt("DG%d does not exist", req.dg_id()));
  const Dg& dg = it->second;
  tvapi::DriveGroupAbstract a;
  FillDgAbstract(dg, &a);
  tvapi::DriveGroupInfo* info = rep->mutable_drive_group();
  info->set_dg_id(dg.id);
  info->set_block_num(a.block_num());
  info->set_free_block_num(a.free_block_num());
  info->set_used_block_num(a.used_block_num());
  info->set_mode(dg.mode);
  info->set_state(a.state());
  *info->mutable_pd_ids() = a.pd_ids();
  info->set_vd_num(a.vd_num());
  info->set_sync_cur_pos(a.sync_cur_pos());
  info->set_sync_end_pos(a.sync_end_pos());
  info->set_rebuilding_dg_id(a.rebuilding_dg_id());
  info->set_cc_running(a.cc_running());
  info->set_cc_error(a.cc_error());
  info->set_uuid(dg.uuid);
  info->set_is_rescue_mode_enabled(dg.flags & tvapi::DGF_RESCUE);
  // Rescue mode implies read-only, so either flag is enough.
  info->set_is_readonly_mode_enabled(dg.flags & (tvapi::DGF_READONLY | tvapi::DGF_RESCUE));
  auto& attrs = *info->mutable_attrs();
  attrs["name"] = dg.name;
  attrs["rebuild_speed"] = SpeedName(dg.speed);
  attrs["init_type"] = InitName(dg.init_type);
  attrs["stripe_size"] = "128KiB";
  attrs["member_size"] = std::to_string(dg.member_blocks * kBlockSize);
  attrs["locating"] = dg.locating ? "on" : "off";
  attrs["consistent"] = (dg.flags & tvapi::DGF_INCONSISTENT) ? "no" : "yes";
  return Status::Ok();
}

// Handles each ID on its own and returns OK even if some fail; failures are listed in the reply.
// An ID given twice is deleted the first time and reported as not found the second.
Status Model::DgDelete(const tvapi::DriveGroupDeleteRequest& req,
                       tvapi::DriveGroupDeleteReply* rep) {
  for (uint32_t id : req.dg_ids()) {
    auto fail = [&](Code code, const std::string& msg) {
      tvapi::FailedIDStatus* f = rep->add_failed_dgs();
      f->set_id(id);
      f->set_code(static_cast<uint32_t>(code));
      f->set_error_message(msg);
    };
    auto it = dgs_.find(static_cast<int>(id));
    // The lookup uses a cast ID, so the range test on the original value must also pass before the
    // iterator is used.
    if (id >= static_cast<uint32_t>(kMaxDgs) || it == dgs_.end()) {
      fail(Code::kNotFound, Fmt("DG%u does not exist", id));
      continue;
    }
    Dg& dg = it->second;
    if (!dg.vds.empty()) {
      fail(Code::kFailedPrecondition,
           Fmt("DG%u still has %zu VD(s); delete them first", id, dg.vds.size()));
      continue;
    }
    // Must come before the erase, while the ID still means this DG.
    AbortCcOn(dg.id);
    for (int pid : dg.slots) {
      Pd& pd = pds_.at(pid);
      FreeMember(pd);
      pd.flags &= ~tvapi::PDF_LOCATING;
    }
    for (auto& [pid, pd] : pds_) {
      // An event is due only when the PD loses its last hotspare role. One that also serves
      // another DG, or all of them, remains a hotspare.
      if (pd.spare_for.erase(dg.id) && !pd.hotspare()) {
        Emit(tvapi::EVS_INFO, kEvPdHotspare, {{"pd_id", std::to_string(pid)}, {"role", "none"}});
      }
    }
    // A later DG may get the same ID and would otherwise inherit this one's exclusion and error
    // mark.
    std::erase(cc_.excluded, id);
    cc_.dg_error.erase(id);
    Emit(tvapi::EVS_INFO, kEvDgDeleted,
         {{"dg_id", std::to_string(id)}, {"mode", ModeName(dg.mode)}});
    // Comes last because dg refers to the erased entry and the event above still reads it.
    dgs_.erase(it);
  }
  NoteStateChanges();
  return Status::Ok();
}

// Changes one attribute given as text. Each branch checks the value and the DG's state before it
// changes anything, so an error return leaves the DG as it was.
Status Model::DgEdit(const tvapi::DriveGroupEditRequest& req, tvapi::DriveGroupEditReply*) {
  Status st = CheckDgId(req.dg_id());
  if (!st.ok()) return st;
  auto it = dgs_.find(req.dg_id());
  if (it == dgs_.end()) return NotFound(Fmt("DG%d does not exist", req.dg_id()));
  Dg& dg = it->second;
  const std::string& attr = req.attr();
  const std::string& val = req.val();
  auto bad_value = [&](const char* expects) {
    return InvalidArgument("invalid " + attr + " value \"" + val + "\" (expects " + expects + ")");
  };
  std::string id = std::to_string(dg.id);
  // The state before the edit; the rescue and marker branches judge by it.
  tvapi::DriveGroupState state = DgState(dg);
  if (attr == "rebuild_speed") {
    if (val == "low")
      dg.speed = tvapi::RBS_LOW;
    else if (val == "normal")
      dg.speed = tvapi::RBS_NORMAL;
    else if (val == "high")
      dg.speed = tvapi::RBS_HIGH;
    else
      return bad_value("low, normal, high");
    Emit(tvapi::EVS_INFO, kEvDgRebuildSpeed, {{"dg_id", id}, {"speed", val}});
  } else if (attr == "locating") {
    if (val != "start" && val != "stop") return bad_value("start, stop");
    dg.locating = val == "start";
    // Locating is also kept on each member, so the members' flags must follow the DG's setting.
    for (int pid : dg.slots) {
      Pd& pd = pds_.at(pid);
      pd.flags = dg.locating ? (pd.flags | tvapi::PDF_LOCATING) : (pd.flags & ~tvapi::PDF_LOCATING);
    }
    Emit(tvapi::EVS_INFO, kEvDgLocating,
         {{"dg_id", id}, {"action", dg.locating ? "started" : "stopped"}});
  } else if (attr == "rescue_mode") {
    if (val == "on") {
      if (dg.flags & tvapi::DGF_RESCUE)
        return Precondition("DG" + id + " is already in rescue mode");
      if (state != tvapi::DGS_FAILED) {
        return Precondition("DG" + id + " is " + DgStateName(state) +
                            "; rescue mode is for failed drive groups");
      }
      dg.flags |= tvapi::DGF_RESCUE | tvapi::DGF_READONLY;
    } else if (val == "off") {
      if (!(dg.flags & tvapi::DGF_RESCUE))
        return Precondition("DG" + id + " is not in rescue mode");
      dg.flags &= ~(tvapi::DGF_RESCUE | tvapi::DGF_READONLY);
    } else {
      return bad_value("on, off");
    }
    Emit(tvapi::EVS_CRITICAL, kEvDgRescue,
         {{"dg_id", id}, {"action", val == "on" ? "enabled" : "disabled"}});
  } else if (attr == "marker") {
    if (val != "forced_online") return bad_value("forced_online");
    if (state != tvapi::DGS_FAILED && state != tvapi::DGS_RESCUE) {
      return Precondition("DG" + id + " is " + DgStateName(state) +
                          "; only a failed drive group can be forced online");
    }
    std::vector<int> forced;
    // A separate pass, so that a missing member refuses the request before any other member's
    // flags are cleared.
    for (int pid : dg.slots) {
      const Pd& pd = pds_.at(pid);
      if (pd.drive < 0) {
        return Precondition(Fmt("PD%d of DG%d is missing and cannot be forced online", pid, dg.id));
      }
    }
    for (int pid : dg.slots) {
      Pd& pd = pds_.at(pid);
      // Notes only the members that were actually bad, for the event; the clearing below runs on
      // all of them.
      if (pd.flags & (tvapi::PDF_ERROR | tvapi::PDF_DISABLED | tvapi::PDF_DEGRADED)) {
        forced.push_back(pid);
      }
      pd.flags &= ~(tvapi::PDF_ERROR | tvapi::PDF_DISABLED | tvapi::PDF_DEGRADED);
      pd.rebuild_pos = 0;
    }
    dg.flags &= ~(tvapi::DGF_RESCUE | tvapi::DGF_READONLY);
    Emit(tvapi::EVS_CRITICAL, kEvDgForcedOnline, {{"dg_id", id}, {"pd_ids", JoinIds(forced)}});
    // Members brought back by force may hold stale data, so the redundancy counts as inconsistent
    // and is resynced. RAID0 has none to resync.
    if (dg.mode != tvapi::DGM_RAID0) {
      dg.flags |= tvapi::DGF_INCONSISTENT;
      StartResync(dg, "forced online");
    }
  } else {
    return InvalidArgument("unknown DG attribute \"" + attr +
                           "\" (expects rebuild_speed, locating, rescue_mode, marker)");
  }
  // Looks at all DGs, not only the edited one. The state events follow afterwards so that they
  // include any takeover.
  TakeHotspares();
  NoteStateChanges();
  return Status::Ok();
}

// Walks every redundant DG and swaps each failed or missing member for a suitable hotspare. RAID0
// is skipped, as it has nothing to rebuild from. If no spare fits, the slot stays as it is and can
// be filled on a later call.
void Model::TakeHotspares() {
  for (auto& [dg_id, dg] : dgs_) {
    if (dg.mode == tvapi::DGM_RAID0) continue;
    for (size_t slot = 0; slot < dg.slots.size(); ++slot) {
      // Worked out again for each slot, because a replacement made in the previous round can
      // change it.
      tvapi::DriveGroupState st = DgState(dg);
      if (st == tvapi::DGS_FAILED || st == tvapi::DGS_OFFLINE || st == tvapi::DGS_RESCUE) break;
      Pd& old = pds_.at(dg.slots[slot]);
      tvapi::PhysicalDriveState ps = PdState(old);
      if (ps != tvapi::PDS_FAILED && ps != tvapi::PDS_MISSING) continue;
      Pd* spare = nullptr;
      // The first pass takes spares assigned to this DG, the second global ones; within a pass the
      // lowest PD ID wins. If PD1 fails in DG0, PD4 assigned to DG0 is chosen over the global PD2,
      // and slots 0,1 become 0,4.
      for (int pass = 0; pass < 2 && !spare; ++pass) {
        for (auto& [pid, pd] : pds_) {
          bool role = pass == 0 ? pd.spare_for.count(dg_id) > 0 : pd.global_spare;
          if (!role || pd.dg_id >= 0 || pd.drive < 0 || (pd.flags & tvapi::PDF_ERROR)) continue;
          // A smaller spare cannot hold a full member's data. Larger ones are accepted, and the
          // DG's member size does not change.
          if (MemberBlocks(PdSectors(pd) * kSectorSize) < dg.member_blocks) continue;
          spare = &pd;
          break;
        }
      }
      if (!spare) continue;
      FreeMember(old);
      // Giving up its hotspare roles and joining the DG keeps this PD from being picked again for
      // another slot or DG.
      spare->global_spare = false;
      spare->spare_for.clear();
      spare->dg_id = dg_id;
      // The degraded flag with position 0 marks the new member as not yet rebuilt, so its rebuild
      // starts from the beginning.
      spare->flags |= tvapi::PDF_DEGRADED;
      spare->rebuild_pos = 0;
      dg.slots[slot] = spare->id;
      Emit(tvapi::EVS_WARN, kEvRebuildStarted,
           {{"dg_id", std::to_string(dg_id)}, {"pd_id", std::to_string(spare->id)}});
    }
  }
}

}  // namespace sim
