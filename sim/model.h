// The simulated daemon's state: NVMe drives, physical drives (PD), drive groups (DG), virtual
// drives (VD), the event log, the consistency-check (CC) settings and task, and the LED and SED
// settings. One Model answers every request of the service; the caller serialises access.
//
// Request methods take the API request and fill the API reply, and return a Status whose code a
// client can act on: NOT_FOUND for unknown IDs, FAILED_PRECONDITION for a refused change,
// INVALID_ARGUMENT for bad input. Every change appends an event and bumps version().
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "clock.h"
#include "event_log.h"
#include "inventory.h"
#include "status.h"
#include "tolvaapi.pb.h"

namespace sim {

inline constexpr int kMaxPds = 32;       // PD IDs 0-31
inline constexpr int kMaxDgs = 4;        // DG IDs 0-3
inline constexpr int kMaxVdsPerDg = 16;  // VD IDs 0-15 in each DG
// The NVMe-oF port on which the simulated host exports VDs (those with odd IDs).
inline constexpr int kExportPort = 1;

// Background rates at time speed 1, in 4096-byte blocks per second of one member.
inline constexpr double kInitRate = 131072;        // background init, 512 MiB/s
inline constexpr double kForegroundRate = 524288;  // writing zeros, 2 GiB/s
inline constexpr double kResyncRate = 65536;       // 256 MiB/s
inline constexpr double kRebuildRate = 65536;      // at rebuild speed "normal"
inline constexpr double kCcRate = 262144;          // 1 GiB/s

struct Pd {
  int id = -1;
  std::string guid;  // the drive's NQN as reported (fixed width where the drive pads it)
  uint64_t uuid = 0;
  int drive = -1;                 // index into the inventory; -1 when the drive is missing
  uint32_t flags = 0;             // tvapi::PhysicalDriveFlag bits
  int dg_id = -1;                 // member of this DG, or -1
  bool global_spare = false;      // hotspare for every DG
  std::set<int> spare_for;        // hotspare for these DGs
  uint64_t restricted_sects = 0;  // 0: the whole drive
  double rebuild_pos = 0;         // member blocks rebuilt, while PDF_DEGRADED is set
  std::string model, serial;      // last known identity, kept while the drive is missing

  bool hotspare() const { return global_spare || !spare_for.empty(); }
};

struct Vd {
  int id = -1;
  std::string name, description;
  uint64_t blocks = 0, offset = 0;
  uint64_t uuid = 0;
  bool exported = false;
};

struct Dg {
  int id = -1;
  std::string name, description;
  tvapi::DriveGroupMode mode = tvapi::DGM_UNKNOWN;
  uint64_t uuid = 0;
  std::vector<int> slots;      // member PD IDs by slot
  uint64_t member_blocks = 0;  // data blocks each member gives
  uint32_t flags = 0;          // tvapi::DriveGroupFlag bits
  tvapi::DriveGroupInitType init_type = tvapi::DGIT_DEFAULT;
  tvapi::RebuildSpeed speed = tvapi::RBS_NORMAL;
  double sync_pos = 0;      // member blocks initialised or resynced, while INIT or RESYNC is set
  double sync_started = 0;  // when the running init or resync began
  bool locating = false;
  std::map<int, Vd> vds;

  uint64_t blocks() const;
  uint64_t used_blocks() const;
};

struct CcState {
  tvapi::CCScheduleMode mode = tvapi::CCS_OFF;
  uint64_t base_epoch = 0;
  tvapi::CCPolicy policy = tvapi::CCP_STOP_ON_ERROR;
  std::vector<uint32_t> excluded;
  tvapi::CCTask task;  // the current or last task
  std::map<uint32_t, bool> dg_error;
  bool scheduled_task = false;  // whether `task` was started by the schedule
  int64_t last_slot = 0;        // the newest schedule slot that was served
};

// Schedule slots of a CC schedule mode from its base time: the newest slot at or before `t`
// (0 when none) and the first slot after `t`. Months follow the local calendar.
int64_t CcSlotAtOrBefore(tvapi::CCScheduleMode mode, int64_t base, int64_t t);
int64_t CcSlotAfter(tvapi::CCScheduleMode mode, int64_t base, int64_t t);

class Model {
 public:
  Model(std::vector<NvmeDrive> drives, const Clock* clock, double time_speed = 1.0);

  // Background progress up to the clock's now: init, resync, rebuild, consistency check, and
  // scheduled checks that fall due.
  void Tick();

  Status NvmeList(const tvapi::NVMeDriveListRequest& req, tvapi::NVMeDriveListReply* rep);
  Status NvmePaths(const tvapi::NVMeDriveListPathRequest& req, tvapi::NVMeDriveListPathReply* rep);

  Status PdCreate(const tvapi::PhysicalDriveCreateRequest& req,
                  tvapi::PhysicalDriveCreateReply* rep);
  Status PdList(const tvapi::PhysicalDriveListRequest& req, tvapi::PhysicalDriveListReply* rep);
  Status PdListId(const tvapi::PhysicalDriveListIDRequest& req,
                  tvapi::PhysicalDriveListIDReply* rep);
  Status PdDescribe(const tvapi::PhysicalDriveDescribeRequest& req,
                    tvapi::PhysicalDriveDescribeReply* rep);
  Status PdDelete(const tvapi::PhysicalDriveDeleteRequest& req,
                  tvapi::PhysicalDriveDeleteReply* rep);
  Status PdEdit(const tvapi::PhysicalDriveEditRequest& req, tvapi::PhysicalDriveEditReply* rep);
  Status PdReplace(const tvapi::PhysicalDriveReplaceRequest& req,
                   tvapi::PhysicalDriveReplaceReply* rep);

  Status DgCreate(const tvapi::DriveGroupCreateRequest& req, tvapi::DriveGroupCreateReply* rep);
  Status DgList(const tvapi::DriveGroupListRequest& req, tvapi::DriveGroupListReply* rep);
  Status DgListId(const tvapi::DriveGroupListIDRequest& req, tvapi::DriveGroupListIDReply* rep);
  Status DgDescribe(const tvapi::DriveGroupDescribeRequest& req,
                    tvapi::DriveGroupDescribeReply* rep);
  Status DgDelete(const tvapi::DriveGroupDeleteRequest& req, tvapi::DriveGroupDeleteReply* rep);
  Status DgEdit(const tvapi::DriveGroupEditRequest& req, tvapi::DriveGroupEditReply* rep);

  Status VdCreate(const tvapi::VirtualDriveCreateRequest& req, tvapi::VirtualDriveCreateReply* rep);
  Status VdList(const tvapi::VirtualDriveListRequest& req, tvapi::VirtualDriveListReply* rep);
  Status VdListId(const tvapi::VirtualDriveListIDRequest& req, tvapi::VirtualDriveListIDReply* rep);
  Status VdDescribe(const tvapi::VirtualDriveDescribeRequest& req,
                    tvapi::VirtualDriveDescribeReply* rep);
  Status VdDelete(const tvapi::VirtualDriveDeleteRequest& req, tvapi::VirtualDriveDeleteReply* rep);

  // The reply's encoded bytes (an EventListReply).
  Status EventListEncoded(const tvapi::EventListRequest& req, std::string* rep);
  Status EventDelete(const tvapi::EventDeleteRequest& req, tvapi::Void* rep);

  Status CcSetScheduleMode(const tvapi::CCSetScheduleModeRequest& req, tvapi::Void* rep);
  Status CcSetPolicy(const tvapi::CCSetPolicyRequest& req, tvapi::Void* rep);
  Status CcSetExcludedDgs(const tvapi::CCSetExcludedDGsRequest& req, tvapi::Void* rep);
  Status CcDescribe(const tvapi::Void& req, tvapi::CCDescribeReply* rep);
  Status CcStartManualTask(const tvapi::CCStartManualTaskRequest& req, tvapi::Void* rep);
  Status CcStopCurrentTask(const tvapi::Void& req, tvapi::Void* rep);

  Status ConfigEdit(const tvapi::ConfigEditRequest& req, tvapi::ConfigEditReply* rep);
  Status ConfigDescribe(const tvapi::ConfigDescribeRequest& req, tvapi::ConfigDescribeReply* rep);
  Status ConfigDelete(const tvapi::ConfigDeleteRequest& req, tvapi::ConfigDeleteReply* rep);

  // Appends an event stamped now.
  void Emit(tvapi::EventSeverity severity, uint64_t type, const EventKeys& keys);

  // Derived states.
  tvapi::PhysicalDriveState PdState(const Pd& pd) const;
  tvapi::DriveGroupState DgState(const Dg& dg) const;
  // The DG whose rebuild runs now (one at a time), or -1.
  int RebuildingDg() const;

  // Counts changes; the caller persists when it moved.
  uint64_t version() const { return version_; }
  void Touch() { ++version_; }

  const std::vector<NvmeDrive>& drives() const { return drives_; }
  const std::map<int, Pd>& pds() const { return pds_; }
  const std::map<int, Dg>& dgs() const { return dgs_; }
  const CcState& cc() const { return cc_; }
  const tvapi::LedConfig& led() const { return led_; }
  const tvapi::SedConfig& sed() const { return sed_; }
  EventLog& events() { return events_; }
  const EventLog& events() const { return events_; }
  uint64_t uuid_low() const { return uuid_low_; }
  uint64_t uuid_high() const { return uuid_high_; }
  uint64_t config_epoch() const { return config_epoch_; }
  void set_config_epoch(uint64_t e) { config_epoch_ = e; }
  double time_speed() const { return time_speed_; }
  double Now() const { return clock_->Now(); }

  // Restores state that persistence read back (see persistence.h).
  void Restore(std::map<int, Pd> pds, std::map<int, Dg> dgs, CcState cc, tvapi::LedConfig led,
               tvapi::SedConfig sed, uint64_t uuid_low, uint64_t uuid_high, uint64_t epoch);
  // The realistic LED configuration of a fresh installation.
  static tvapi::LedConfig DefaultLed(const std::vector<NvmeDrive>& drives);

  // Marks redundant DGs for resync, as after an unclean stop.
  void ResyncAfterUncleanStop();

  // Everything a request may change except the event log, which keeps its own undo journal: a
  // change that cannot be persisted is taken back with Rollback.
  struct Snapshot {
    double last_tick = 0;
    uint64_t version = 0, next_uuid = 0;
    std::map<int, Pd> pds;
    std::map<int, Dg> dgs;
    CcState cc;
    tvapi::LedConfig led;
    tvapi::SedConfig sed;
    uint64_t uuid_low = 0, uuid_high = 0, config_epoch = 0;
    std::vector<int> wiped_drives;
    std::map<int, tvapi::PhysicalDriveState> seen_pd;
    std::map<int, tvapi::DriveGroupState> seen_dg;
  };
  // Takes a snapshot and starts the event log's undo journal.
  Snapshot TakeSnapshot();
  // Puts the state of `snap` back, events included.
  void Rollback(Snapshot snap);

  // Drives whose configuration record must be erased (their PD was deleted); emptied by the call.
  std::vector<int> TakeWipedDrives() { return std::move(wiped_drives_); }
  // Whether init, resync, rebuild or a consistency check is running.
  bool Busy() const;

 private:
  // PD helpers (model_pd.cpp).
  int ResolveDevice(const std::string& name) const;
  const Pd* PdByDrive(int drive) const;
  uint64_t PdSectors(const Pd& pd) const;
  void FillPdAbstract(const Pd& pd, tvapi::PhysicalDriveAbstract* a) const;
  Status EditMarker(Pd& pd, const std::string& val);
  Status EditHotspare(Pd& pd, const std::string& val);
  // DG helpers (model_dg.cpp).
  void FillDgAbstract(const Dg& dg, tvapi::DriveGroupAbstract* a) const;
  void StartInit(Dg& dg);
  void StartResync(Dg& dg, const std::string& reason);
  // Puts hotspares in place of bad or missing members and starts their rebuild.
  void TakeHotspares();
  // Appends events for PDs and DGs whose derived state moved since the last look.
  void NoteStateChanges();
  void FreeMember(Pd& pd);
  // CC helpers (model_cc.cpp).
  void StartCcTask(const std::vector<uint32_t>& dgs, tvapi::CCPolicy policy, bool scheduled);
  int64_t NextSchedule() const;
  void TickCc(double now, double dt);
  void AbortCcOn(int dg_id);
  // Progress (model_progress.cpp).
  void TickDgs(double dt);

  std::vector<NvmeDrive> drives_;
  const Clock* clock_;
  double time_speed_;
  double last_tick_;
  uint64_t version_ = 0;
  uint64_t next_uuid_;
  std::map<int, Pd> pds_;
  std::map<int, Dg> dgs_;
  CcState cc_;
  tvapi::LedConfig led_;
  tvapi::SedConfig sed_;
  EventLog events_;
  uint64_t uuid_low_ = 0, uuid_high_ = 0;
  uint64_t config_epoch_ = 0;
  std::vector<int> wiped_drives_;
  std::map<int, tvapi::PhysicalDriveState> seen_pd_;
  std::map<int, tvapi::DriveGroupState> seen_dg_;

  uint64_t NewUuid();
  friend class ModelTestPeer;
};

// Text forms used in events and attributes.
std::string PdStateName(tvapi::PhysicalDriveState s);
std::string DgStateName(tvapi::DriveGroupState s);
std::string JoinIds(const std::vector<int>& ids);

// Identity of a VD as the host sees its block device.
std::string VdDevPath(int dg_id, int vd_id);
std::string VdNqn(const Vd& vd);
std::string VdSerial(int dg_id, const Vd& vd);
// The NVMe-oF port entry that lists the exported VDs.
tvapi::ExportedTarget ExportPort();

}  // namespace sim
