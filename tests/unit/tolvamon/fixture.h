// Snapshots built by hand: drive groups and drives in chosen states.
#pragma once

#include <initializer_list>

#include "tolvamon/snapshot.h"

namespace tolvamon::testing {

// Adds a group that no rebuild concerns: the rebuilding ID is set to -1 because an unset protobuf
// integer reads as 0, which is a real group here. The block counts agree with each other, 600 free
// + 400 used = 1000. Finish with the returned reference before adding another group, as growth may
// move the elements.
inline tvapi::DriveGroupAbstract& AddDg(Snapshot& s, int32_t id, tvapi::DriveGroupMode mode,
                                        tvapi::DriveGroupState state,
                                        std::initializer_list<int32_t> pds = {}) {
  tvapi::DriveGroupAbstract& dg = s.dgs.emplace_back();
  dg.set_dg_id(id);
  dg.set_mode(mode);
  dg.set_state(state);
  dg.set_rebuilding_dg_id(-1);
  dg.set_block_num(1000);
  dg.set_free_block_num(600);
  dg.set_used_block_num(400);
  for (int32_t pd : pds) dg.add_pd_ids(pd);
  return dg;
}

// Slot and device path follow from the ID, so drive 4 is /dev/nvme4n1 in slot 4. Rebuild positions
// stay unset until the test sets them.
inline tvapi::PhysicalDriveAbstract& AddPd(Snapshot& s, uint32_t id, int32_t dg,
                                           tvapi::PhysicalDriveState state,
                                           uint64_t sectors = 4000000) {
  tvapi::PhysicalDriveAbstract& pd = s.pds.emplace_back();
  pd.set_pd_id(id);
  pd.set_dg_id(dg);
  pd.set_state(state);
  pd.set_sector_num(sectors);
  pd.set_slot_id(static_cast<int32_t>(id));
  pd.set_devpath("/dev/nvme" + std::to_string(id) + "n1");
  pd.set_rebuilding_dg_id(-1);
  return pd;
}

// A hotspare PD with its role.
inline tvapi::PhysicalDriveAbstract& AddSpare(Snapshot& s, uint32_t id, SpareRole role,
                                              uint64_t sectors = 4000000) {
  // A spare belongs to no group, hence -1.
  tvapi::PhysicalDriveAbstract& pd = AddPd(s, id, -1, tvapi::PDS_HOTSPARE, sectors);
  s.spares[id] = std::move(role);
  return pd;
}

}  // namespace tolvamon::testing
