// The contents that the crash-consistency cases write over and over, built the same way by the
// writer program (crash_writer) and by the test that kills it: the n-th content follows from n
// alone, so after a kill the test knows exactly what the old and the new file must hold.
#pragma once

#include <cstdint>
#include <string>

#include "tolvaapi.pb.h"

namespace crash {

// The MD groups of the delete loop: DG 4 to DG 19, two member drives each.
inline constexpr int kFirstGroup = 4;
inline constexpr int kEndGroup = kFirstGroup + 16;
// Each saved record spans many pages, so that a kill can fall in the middle of writing it.
inline constexpr size_t kBulk = 64 << 10;

// `size` printable characters that differ with `seed` (string fields must hold valid UTF-8).
inline std::string Filler(uint64_t seed, size_t size) {
  std::string out(size, 'a');
  uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
  for (char& c : out) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    c = static_cast<char>('a' + (x >> 59) % 26);
  }
  return out;
}

// The n-th MD record of the save loop; pd_map[32].guid names n.
inline tvapi::MDConfig SavedMD(uint64_t n) {
  tvapi::MDConfig c;
  tvapi::MDPhysicalDrive& pd = (*c.mutable_pd_map())[32];
  pd.set_id(32);
  pd.set_guid("nqn.2024-01.test.crash:" + std::to_string(n));
  pd.set_dg_id(-1);
  pd.set_part_table(Filler(n, kBulk));
  return c;
}

inline std::string DriveOf(int pd) { return "nqn.2024-01.test.crash:drive-" + std::to_string(pd); }

// The MD record of the delete loop holding the groups `first` to kEndGroup - 1 and their drives
// (kEndGroup: none).
inline tvapi::MDConfig GroupsFrom(int first) {
  tvapi::MDConfig c;
  for (int dg = first; dg < kEndGroup; ++dg) {
    tvapi::MDDriveGroup& g = (*c.mutable_dg_map())[static_cast<uint32_t>(dg)];
    g.set_id(dg);
    g.set_mode("RAID1");
    g.set_capacity(1ull << 30);
    tvapi::MDVirtualDrive& vd = (*g.mutable_vds())[0];
    vd.set_id(0);
    vd.set_dg_id(dg);
    vd.set_md_uuid("0a1b2c3d:4e5f6071:8293a4b5:c6d7" + std::to_string(1000 + dg));
    for (int k = 0; k < 2; ++k) {
      const int id = 32 + 2 * (dg - kFirstGroup) + k;
      (*g.mutable_pds())[id] = DriveOf(id);
      tvapi::MDPhysicalDrive& pd = (*c.mutable_pd_map())[static_cast<uint32_t>(id)];
      pd.set_id(id);
      pd.set_guid(DriveOf(id));
      pd.set_dg_id(dg);
      pd.set_part_table(Filler(static_cast<uint64_t>(id), kBulk / 16));
    }
  }
  return c;
}

// The n-th daemon configuration of the configuration-file loop; config_epoch is n.
inline tvapi::TolvaConfig SavedConf(uint64_t n) {
  tvapi::TolvaConfig c;
  c.set_config_ver(3);
  c.set_config_epoch(n);
  tvapi::DriveGroupConfig& dg = (*c.mutable_dg_map())[0];
  dg.set_dg_id(0);
  dg.set_name("crash");
  dg.set_description(Filler(n, kBulk));
  return c;
}

}  // namespace crash
