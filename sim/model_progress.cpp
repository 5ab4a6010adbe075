// Background work of drive groups: initialization, resync and rebuild advance with time.
#include "model.h"
#include "raid_math.h"

namespace sim {

// Counts background work as pending even when TickDgs cannot advance it now. A degraded drive
// counts only while it belongs to a group.
bool Model::Busy() const {
  for (const auto& [id, dg] : dgs_) {
    if (dg.flags & (tvapi::DGF_INIT | tvapi::DGF_RESYNC)) return true;
  }
  for (const auto& [id, pd] : pds_) {
    if (pd.dg_id >= 0 && (pd.flags & tvapi::PDF_DEGRADED)) return true;
  }
  return cc_.task.running() || cc_.mode != tvapi::CCS_OFF;
}

// DgState picks the work for this tick, so a group in neither state keeps its position. Positions
// are fractional member blocks, which lets short ticks add up.
void Model::TickDgs(double dt) {
  for (auto& [id, dg] : dgs_) {
    tvapi::DriveGroupState state = DgState(dg);
    double end = static_cast<double>(dg.member_blocks);
    if (state == tvapi::DGS_INIT) {
      double rate = dg.init_type == tvapi::DGIT_FOREGROUND ? kForegroundRate : kInitRate;
      dg.sync_pos += rate * dt;
      if (dg.sync_pos >= end) {
        dg.flags &= ~(tvapi::DGF_INIT | tvapi::DGF_ZERO_INIT | tvapi::DGF_INCONSISTENT);
        dg.sync_pos = 0;
        Emit(tvapi::EVS_INFO, kEvDgInitDone,
             {{"dg_id", std::to_string(id)},
              {"seconds", std::to_string(static_cast<long long>(Now() - dg.sync_started))}});
      }
    } else if (state == tvapi::DGS_RESYNC) {
      dg.sync_pos += kResyncRate * dt;
      if (dg.sync_pos >= end) {
        dg.flags &= ~(tvapi::DGF_RESYNC | tvapi::DGF_INCONSISTENT);
        dg.sync_pos = 0;
        Emit(tvapi::EVS_INFO, kEvDgResyncDone, {{"dg_id", std::to_string(id)}});
      }
    }
  }
  // One rebuild runs at a time; other recovering groups wait their turn.
  int rb = RebuildingDg();
  if (rb < 0) return;
  Dg& dg = dgs_.at(rb);
  // Speed scales the rate relative to normal: twice RBS_NORMAL gives twice kRebuildRate. The casts
  // keep the division from truncating.
  double rate =
      kRebuildRate * static_cast<double>(dg.speed) / static_cast<double>(tvapi::RBS_NORMAL);
  for (int pid : dg.slots) {
    Pd& pd = pds_.at(pid);
    if (PdState(pd) != tvapi::PDS_REBUILD) continue;
    // Each rebuilding member advances at the full rate; it is not shared among them.
    pd.rebuild_pos += rate * dt;
    if (pd.rebuild_pos >= static_cast<double>(dg.member_blocks)) {
      pd.flags &= ~tvapi::PDF_DEGRADED;
      // The position restarts at zero, so a later rebuild of this drive does not begin at the end.
      pd.rebuild_pos = 0;
      Emit(tvapi::EVS_INFO, kEvRebuildDone,
           {{"dg_id", std::to_string(rb)}, {"pd_id", std::to_string(pid)}});
    }
  }
}

}  // namespace sim
