/*
 * Keeps the state of the simulated drives, drive groups and settings, and works out what condition
 * each is in. Drive and group states are not stored but derived from flags and membership at each
 * call, a group's from those of its members. NoteStateChanges compares them with the states seen
 * last and logs the differences, so code that changes flags has to be followed by it, as Tick does
 * after advancing background work. Restore replaces the configuration and sets a new baseline
 * without logging. TakeSnapshot and Rollback bracket a change that may have to be undone.
 */
#include "model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "raid_math.h"

namespace sim {

// Counts all slots, including those whose drive is missing, so a group keeps its size while it is
// degraded.
uint64_t Dg::blocks() const {
  return GroupBlocks(mode, static_cast<int>(slots.size()), member_blocks);
}

uint64_t Dg::used_blocks() const {
  uint64_t used = 0;
  for (const auto& [id, vd] : vds) used += vd.blocks;
  return used;
}

// Cuts the prefix up to the first underscore only: PDS_UNCONFIGURED_GOOD becomes
// UNCONFIGURED_GOOD. protobuf gives an empty name for a value it does not know, and the number is
// shown instead.
std::string PdStateName(tvapi::PhysicalDriveState s) {
  std::string n = tvapi::PhysicalDriveState_Name(s);
  return n.empty() ? std::to_string(static_cast<int>(s)) : n.substr(n.find('_') + 1);
}

std::string DgStateName(tvapi::DriveGroupState s) {
  std::string n = tvapi::DriveGroupState_Name(s);
  return n.empty() ? std::to_string(static_cast<int>(s)) : n.substr(n.find('_') + 1);
}

// Joins without blanks and in the given order: 1, 2 and 5 give "1,2,5", and an empty list gives
// empty text.
std::string JoinIds(const std::vector<int>& ids) {
  std::string out;
  for (int id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
  return out;
}

Model::Model(std::vector<NvmeDrive> drives, const Clock* clock, double time_speed)
    : drives_(std::move(drives)), clock_(clock), time_speed_(time_speed) {
  last_tick_ = clock_->Now();
  // UUIDs only need to be unique on this host; seed them from the start time.
  next_uuid_ = static_cast<uint64_t>(last_tick_ * 1e6) ^ 0x6a09e667f3bcc909ull;
  // A provisional pair: Restore replaces it when the configuration it is given carries one.
  uuid_low_ = NewUuid();
  uuid_high_ = NewUuid();
  led_ = DefaultLed(drives_);
}

// One SplitMix64 step. The counter moves by an odd constant and the mixing can be reversed, so two
// calls give the same value only after the counter has run through all 64-bit values. Rollback
// puts the counter back, and values drawn since the snapshot then come again.
uint64_t Model::NewUuid() {
  uint64_t x = (next_uuid_ += 0x9e3779b97f4a7c15ull);
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

void Model::Emit(tvapi::EventSeverity severity, uint64_t type, const EventKeys& keys) {
  events_.Append(static_cast<uint64_t>(clock_->Now()), severity, type, keys);
  Touch();
}

// The order of the tests is the precedence. A PD without a drive is missing whatever its flags
// say, and in a group an error outranks disabled, which outranks degraded: a member with both the
// error and the degraded flag is FAILED, not REBUILD. Outside a group, an error hides the hot
// spare role.
tvapi::PhysicalDriveState Model::PdState(const Pd& pd) const {
  if (pd.drive < 0) return tvapi::PDS_MISSING;
  if (pd.dg_id >= 0) {
    if (pd.flags & tvapi::PDF_ERROR) return tvapi::PDS_FAILED;
    if (pd.flags & tvapi::PDF_DISABLED) return tvapi::PDS_OFFLINE;
    if (pd.flags & tvapi::PDF_DEGRADED) return tvapi::PDS_REBUILD;
    return tvapi::PDS_ONLINE;
  }
  if (pd.flags & tvapi::PDF_ERROR) return tvapi::PDS_UNCONFIGURED_BAD;
  if (pd.hotspare()) return tvapi::PDS_HOTSPARE;
  return tvapi::PDS_UNCONFIGURED_GOOD;
}

// Treats each member that is not online as lost, a rebuilding one too, since its data is not
// complete yet. Loss of the group is decided first, then rebuild, then degradation; init and
// resync show only when all members are online.
tvapi::DriveGroupState Model::DgState(const Dg& dg) const {
  std::vector<bool> lost;
  int bad = 0, rebuilding = 0, missing = 0;
  for (int id : dg.slots) {
    auto it = pds_.find(id);
    // A slot whose PD is no longer known counts as missing, so a stale id degrades the group.
    tvapi::PhysicalDriveState s = it == pds_.end() ? tvapi::PDS_MISSING : PdState(it->second);
    bool l = s != tvapi::PDS_ONLINE;
    lost.push_back(l);
    if (s == tvapi::PDS_REBUILD)
      ++rebuilding;
    else if (l)
      ++bad;
    if (s == tvapi::PDS_MISSING) ++missing;
  }
  // Without the test for empty, a group with no slots would have 0 of 0 members missing and be
  // called offline.
  if (!dg.slots.empty() && missing == static_cast<int>(dg.slots.size())) return tvapi::DGS_OFFLINE;
  if (!Survives(dg.mode, lost)) {
    return (dg.flags & tvapi::DGF_RESCUE) ? tvapi::DGS_RESCUE : tvapi::DGS_FAILED;
  }
  if (rebuilding > 0) return tvapi::DGS_RECOVERY;
  if (bad > 0) {
    // RAID6 has redundancy for two members, so with one lost it can still bear another. With two
    // lost it is plainly degraded.
    return dg.mode == tvapi::DGM_RAID6 && bad == 1 ? tvapi::DGS_PARTIALLY_DEGRADED
                                                   : tvapi::DGS_DEGRADED;
  }
  if (dg.flags & tvapi::DGF_INIT) return tvapi::DGS_INIT;
  if (dg.flags & tvapi::DGF_RESYNC) return tvapi::DGS_RESYNC;
  return tvapi::DGS_OPTIMAL;
}

// Groups are walked in order of id, so the lowest one in recovery is returned, or -1 for none. A
// group too damaged to survive does not count, even with a member rebuilding.
int Model::RebuildingDg() const {
  for (const auto& [id, dg] : dgs_) {
    if (DgState(dg) == tvapi::DGS_RECOVERY) return id;
  }
  return -1;
}

namespace {

// Judged by the state entered, not the one left: a drive that goes from FAILED to ONLINE logs at
// info level.
tvapi::EventSeverity PdSeverity(tvapi::PhysicalDriveState s) {
  switch (s) {
    case tvapi::PDS_FAILED:
    case tvapi::PDS_MISSING:
    case tvapi::PDS_UNCONFIGURED_BAD:
      return tvapi::EVS_ERROR;
    case tvapi::PDS_OFFLINE:
    case tvapi::PDS_REBUILD:
      return tvapi::EVS_WARN;
    default:
      return tvapi::EVS_INFO;
  }
}

tvapi::EventSeverity DgSeverity(tvapi::DriveGroupState s) {
  switch (s) {
    case tvapi::DGS_FAILED:
    case tvapi::DGS_OFFLINE:
    case tvapi::DGS_RESCUE:
      return tvapi::EVS_CRITICAL;
    case tvapi::DGS_DEGRADED:
    case tvapi::DGS_PARTIALLY_DEGRADED:
    case tvapi::DGS_RECOVERY:
      return tvapi::EVS_WARN;
    default:
      return tvapi::EVS_INFO;
  }
}

}  // namespace

void Model::NoteStateChanges() {
  std::map<int, tvapi::PhysicalDriveState> pd_now;
  for (const auto& [id, pd] : pds_) {
    tvapi::PhysicalDriveState s = PdState(pd);
    pd_now[id] = s;
    auto it = seen_pd_.find(id);
    // An id seen for the first time only joins the baseline and logs nothing. One that has gone
    // drops out, because the whole map is replaced after the loop.
    if (it != seen_pd_.end() && it->second != s) {
      int slot = pd.drive >= 0 ? drives_[pd.drive].slot_id : -1;
      Emit(PdSeverity(s), kEvPdStateChanged,
           {{"pd_id", std::to_string(id)},
            {"slot_id", std::to_string(slot)},
            {"old_state", PdStateName(it->second)},
            {"new_state", PdStateName(s)}});
    }
  }
  seen_pd_ = std::move(pd_now);
  // Group states are worked out again in full, so one failed drive logs its own event first and
  // then that of its group.
  std::map<int, tvapi::DriveGroupState> dg_now;
  for (const auto& [id, dg] : dgs_) {
    tvapi::DriveGroupState s = DgState(dg);
    dg_now[id] = s;
    auto it = seen_dg_.find(id);
    if (it != seen_dg_.end() && it->second != s) {
      Emit(DgSeverity(s), kEvDgStateChanged,
           {{"dg_id", std::to_string(id)},
            {"old_state", DgStateName(it->second)},
            {"new_state", DgStateName(s)}});
    }
  }
  seen_dg_ = std::move(dg_now);
}

// Turns the real time since the last call into simulated seconds: 0.5 s at a speed of 100 advances
// the work by 50 s.
void Model::Tick() {
  double now = clock_->Now();
  double dt = (now - last_tick_) * time_speed_;
  // Moved even when the step is not positive. After the clock is set back, the next tick then
  // counts from the new time and progress does not stall until the old time is reached.
  last_tick_ = now;
  if (dt <= 0) return;
  TickDgs(dt);
  TickCc(now, dt);
  NoteStateChanges();
}

void Model::Restore(std::map<int, Pd> pds, std::map<int, Dg> dgs, CcState cc, tvapi::LedConfig led,
                    tvapi::SedConfig sed, uint64_t uuid_low, uint64_t uuid_high, uint64_t epoch) {
  pds_ = std::move(pds);
  dgs_ = std::move(dgs);
  cc_ = std::move(cc);
  led_ = std::move(led);
  sed_ = std::move(sed);
  // Two zeros mean the caller has no UUID to give, and the pair from the constructor stays.
  if (uuid_low != 0 || uuid_high != 0) {
    uuid_low_ = uuid_low;
    uuid_high_ = uuid_high;
  }
  config_epoch_ = epoch;
  // With nothing seen before, the call below records the loaded states without logging each as a
  // change.
  seen_pd_.clear();
  seen_dg_.clear();
  NoteStateChanges();
}

// Copies the changeable state but not the event log, which marks its own undo point instead. The
// values are listed in the order of the Snapshot fields.
Model::Snapshot Model::TakeSnapshot() {
  events_.BeginUndo();
  return Snapshot{last_tick_,    version_,      next_uuid_, pds_,      dgs_,
                  cc_,           led_,          sed_,       uuid_low_, uuid_high_,
                  config_epoch_, wiped_drives_, seen_pd_,   seen_dg_};
}

void Model::Rollback(Snapshot snap) {
  events_.Undo();
  // The time goes back together with the progress made since, so the next tick makes up for that
  // span.
  last_tick_ = snap.last_tick;
  version_ = snap.version;
  next_uuid_ = snap.next_uuid;
  pds_ = std::move(snap.pds);
  dgs_ = std::move(snap.dgs);
  cc_ = std::move(snap.cc);
  led_ = std::move(snap.led);
  sed_ = std::move(snap.sed);
  uuid_low_ = snap.uuid_low;
  uuid_high_ = snap.uuid_high;
  config_epoch_ = snap.config_epoch;
  wiped_drives_ = std::move(snap.wiped_drives);
  seen_pd_ = std::move(snap.seen_pd);
  seen_dg_ = std::move(snap.seen_dg);
}

void Model::ResyncAfterUncleanStop() {
  for (auto& [id, dg] : dgs_) {
    // RAID0 has no redundancy to bring back in line, and a group still initialising is left to
    // that.
    if (dg.mode == tvapi::DGM_RAID0 || (dg.flags & tvapi::DGF_INIT)) continue;
    StartResync(dg, "the daemon was not stopped cleanly");
  }
  NoteStateChanges();
}

tvapi::LedConfig Model::DefaultLed(const std::vector<NvmeDrive>& drives) {
  tvapi::LedConfig led;
  led.set_auto_import(true);
  led.set_vendor("0x1d6f");
  led.set_product("TVX-BP8 NVMe backplane");
  led.set_enabled_cmd("ipmitool raw 0x30 0x70 0x0c 0x01");
  led.set_init_all_led(true);
  for (const NvmeDrive& d : drives) {
    // Zeroed for each drive, so an address that cannot be read adds zeros and the two lists keep
    // one entry per drive.
    unsigned domain = 0, bus = 0, dev = 0, fn = 0;
    std::sscanf(d.address.c_str(), "%x:%x:%x.%x", &domain, &bus, &dev, &fn);
    // Bus in the high byte, then five bits of device and three of function: 0000:3b:00.0 gives
    // 0x3b00.
    led.add_led_bdf((bus << 8) | (dev << 3) | fn);
    led.add_led_domain(domain);
  }
  // Both fields sit at the same address under masks that do not overlap, and each state value
  // below fits within its own mask.
  led.mutable_pwr_reg()->set_addr(0x48);
  led.mutable_pwr_reg()->set_mask(0x03);
  led.mutable_attn_reg()->set_addr(0x48);
  led.mutable_attn_reg()->set_mask(0xc0);
  (*led.mutable_pwr_state())[0] = 0x00;
  (*led.mutable_pwr_state())[1] = 0x01;
  (*led.mutable_pwr_state())[2] = 0x02;
  (*led.mutable_attn_state())[0] = 0x00;
  (*led.mutable_attn_state())[1] = 0x40;
  (*led.mutable_attn_state())[2] = 0x80;
  led.set_slot_id_offset(0);
  led.set_use_conf_addr(true);
  auto pair = [](tvapi::LedState pwr, tvapi::LedState attn) {
    tvapi::LedPairState p;
    p.set_pwr(pwr);
    p.set_attn(attn);
    return p;
  };
  (*led.mutable_pattern())[tvapi::LP_NORMAL] = pair(tvapi::LS_ON, tvapi::LS_OFF);
  (*led.mutable_pattern())[tvapi::LP_FAILURE] = pair(tvapi::LS_ON, tvapi::LS_ON);
  (*led.mutable_pattern())[tvapi::LP_REBUILD] = pair(tvapi::LS_BLINK, tvapi::LS_OFF);
  (*led.mutable_pattern())[tvapi::LP_LOCATE] = pair(tvapi::LS_ON, tvapi::LS_BLINK);
  led.set_use_conf_pattern(true);
  tvapi::LedPatternSteps steps;
  auto step = [&](tvapi::LedType t, tvapi::LedState s, uint32_t ms) {
    tvapi::LedPatternStep* st = steps.add_pattern_steps();
    st->set_type(t);
    st->set_stat(s);
    st->set_ms(ms);
  };
  // Two flashes of 250 ms with 250 ms between them, then 1250 ms dark: 2 s in all.
  step(tvapi::LT_ATTN, tvapi::LS_ON, 250);
  step(tvapi::LT_ATTN, tvapi::LS_OFF, 250);
  step(tvapi::LT_ATTN, tvapi::LS_ON, 250);
  step(tvapi::LT_ATTN, tvapi::LS_OFF, 1250);
  (*led.mutable_special_pattern())[tvapi::LP_HOTSPARE] = steps;
  led.set_reset_pattern_before_set("normal");
  return led;
}

}  // namespace sim
