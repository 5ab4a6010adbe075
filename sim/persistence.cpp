/*
 * Translates between the in-memory model and its stored form, and keeps that form on disk.
 * ToConfig and FromConfig are the two directions of the translation; values that can be derived
 * are written out but worked out again or ignored on reading. Store wraps them: Load fills the
 * model and remembers what the files hold, Save writes a new state, and Revert undoes a Save that
 * failed, using the record, sizes and IDs remembered from the last good state. The event log has
 * its own bookkeeping, which decides between appending a frame and rewriting the file.
 */
#include "persistence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "event_file.h"
#include "files.h"
#include "raid_math.h"
#include "record.h"

namespace sim {
namespace {

// Written into each configuration but not checked on reading; FromConfig tells old layouts by an
// empty pd_map_v3.
constexpr uint32_t kConfigVersion = 3;
constexpr uint64_t kTolvaVersion = 0x020401;  // 2.4.1

tvapi::PhysicalDriveConfig PdConfig(const Model& m, const Pd& pd) {
  tvapi::PhysicalDriveConfig c;
  c.set_pd_id(pd.id);
  c.set_dg_id(pd.dg_id);
  c.set_guid(pd.guid);
  // The USED and HOTSPARE bits are derived from membership and spare settings here, and FromConfig
  // strips them again. The model's own flags therefore never need to be kept in step with them.
  uint32_t flags = pd.flags;
  if (pd.dg_id >= 0) flags |= tvapi::PDF_USED;
  if (pd.hotspare()) flags |= tvapi::PDF_HOTSPARE;
  c.set_flags(flags);
  c.set_rebuild_pos(static_cast<uint64_t>(pd.rebuild_pos));
  c.set_pd_type(tvapi::PDT_NVME_PCI);
  c.set_timeout_ms(30000);
  c.set_restricted_nr_sects(pd.restricted_sects);
  c.set_uuid(pd.uuid);
  // A missing PD has no drive to look up, so its slot fields stay unset.
  if (pd.drive >= 0) {
    unsigned domain = 0, bus = 0, dev = 0, fn = 0;
    std::sscanf(m.drives()[pd.drive].address.c_str(), "%x:%x:%x.%x", &domain, &bus, &dev, &fn);
    // Packs the PCI address as bus, five bits of device and three bits of function. Address
    // 0000:3b:02.1 gives 0x3b11, with the domain kept apart.
    c.set_backup_slot_bdf((bus << 8) | (dev << 3) | fn);
    c.set_backup_slot_domain(domain);
  }
  return c;
}

// Save uses this to spare drives that have been taken into use again after a wipe, and Revert to
// choose between restoring and erasing a record.
bool PdOnDrive(const Model& m, int drive) {
  for (const auto& [id, pd] : m.pds()) {
    if (pd.drive == drive) return true;
  }
  return false;
}

}  // namespace

tvapi::TolvaConfig ToConfig(const Model& m, const tvapi::TolvaConfig& base) {
  tvapi::TolvaConfig c = base;
  // Known fields are written afresh; unknown ones stay as read.
  c.clear_pd_map();
  c.clear_pd_id_map();
  c.clear_dg_map();
  c.clear_hotspares();
  c.clear_pd_map_v3();
  c.clear_exported_map();
  for (const auto& [id, pd] : m.pds()) {
    tvapi::PhysicalDriveConfig pc = PdConfig(m, pd);
    (*c.mutable_pd_map())[pd.guid] = pc;
    (*c.mutable_pd_map_v3())[id] = pc;
    (*c.mutable_pd_id_map())[id] = pd.guid;
    // Key -1 holds the global spares and the other keys are group IDs. A PD may appear under
    // several keys.
    if (pd.global_spare) (*c.mutable_hotspares())[-1].add_pd_guids(pd.guid);
    for (int dg : pd.spare_for) (*c.mutable_hotspares())[dg].add_pd_guids(pd.guid);
  }
  // Declared outside the group loop so that exported VDs from every group collect on the same port
  // entry.
  tvapi::ExportedTarget port = ExportPort();
  for (const auto& [id, dg] : m.dgs()) {
    tvapi::DriveGroupConfig& d = (*c.mutable_dg_map())[id];
    d.set_dg_id(id);
    d.set_name(dg.name);
    d.set_mode(dg.mode);
    d.set_block_num(dg.blocks());
    d.set_used_block_num(dg.used_blocks());
    d.set_free_block_num(dg.blocks() - dg.used_blocks());
    d.set_flags(dg.flags);
    // The slot number is the map key, so the member order survives a map type that has no order of
    // its own.
    for (size_t slot = 0; slot < dg.slots.size(); ++slot) {
      (*d.mutable_physical_drives_map())[static_cast<int>(slot)] = m.pds().at(dg.slots[slot]).guid;
    }
    d.set_description(dg.description);
    d.set_rebuild_speed(dg.speed);
    // The fraction of a block is dropped, so after a restart the work resumes at most one block
    // earlier.
    d.set_sync_pos(static_cast<uint64_t>(dg.sync_pos));
    d.set_init_type(dg.init_type);
    d.set_uuid(dg.uuid);
    // The state is stored for readers of the file only. FromConfig does not read it back, as
    // DgState derives it from the model.
    tvapi::DriveGroupState state = m.DgState(dg);
    for (const auto& [vid, vd] : dg.vds) {
      tvapi::VirtualDriveConfig& v = (*d.mutable_virtual_drives_map())[vid];
      v.set_dg_id(id);
      v.set_vd_id(vid);
      v.set_name(vd.name);
      v.set_nqn(VdNqn(vd));
      v.set_vender("Vantorix");
      v.set_model("Vantorix Virtual Drive");
      v.set_serial(VdSerial(id, vd));
      v.set_fw_rev("2.4.1");
      v.set_block_num(vd.blocks);
      v.set_dev_path(VdDevPath(id, vid));
      v.set_state(state);
      v.set_description(vd.description);
      v.set_block_offset(vd.offset);
      v.set_cache_dg_vd_id(-1);
      v.set_exported(vd.exported);
      v.set_uuid(vd.uuid);
      if (vd.exported) {
        tvapi::ExportedTarget::Subsystem sub;
        sub.set_target_name(VdNqn(vd));
        sub.set_dg_id(id);
        sub.set_vd_id(vid);
        sub.set_enable(true);
        sub.set_dev_path(VdDevPath(id, vid));
        (*port.mutable_subsystems())[sub.target_name()] = sub;
      }
    }
  }
  (*c.mutable_exported_map())[kExportPort] = port;
  *c.mutable_led_conf() = m.led();
  *c.mutable_sed_conf() = m.sed();
  c.set_config_ver(kConfigVersion);
  c.set_config_epoch(m.config_epoch());
  tvapi::CCConfig* cc = c.mutable_cc_conf();
  // Without clearing, the excluded groups and error entries taken over from base would remain, and
  // the excluded list would grow with each save.
  cc->Clear();
  cc->set_schedule_mode(m.cc().mode);
  cc->set_base_epoch(m.cc().base_epoch);
  cc->set_policy(m.cc().policy);
  for (uint32_t id : m.cc().excluded) cc->add_excluded_dgs(id);
  *cc->mutable_cur_task() = m.cc().task;
  for (const auto& [id, err] : m.cc().dg_error) (*cc->mutable_dg_cc_error())[id] = err;
  c.set_uuid_low(m.uuid_low());
  c.set_uuid_high(m.uuid_high());
  c.set_tolva_ver(kTolvaVersion);
  return c;
}

// Everything is built in local maps and handed over by Restore at the end, so an error return
// leaves the model unchanged. PDs are read first because spares and group slots refer to them by
// GUID.
std::string FromConfig(const tvapi::TolvaConfig& cfg, Model* m) {
  std::map<int, Pd> pds;
  std::map<std::string, int> by_guid;
  auto add_pd = [&](const tvapi::PhysicalDriveConfig& c) -> std::string {
    if (c.pd_id() < 0 || c.pd_id() >= kMaxPds) {
      return Fmt("the configuration holds PD ID %d, outside 0-31", c.pd_id());
    }
    Pd pd;
    pd.id = c.pd_id();
    pd.guid = c.guid();
    pd.uuid = c.uuid();
    // Removes the bits that PdConfig adds, since the model expresses them through dg_id and the
    // spare fields.
    pd.flags = c.flags() & ~(tvapi::PDF_USED | tvapi::PDF_HOTSPARE);
    pd.dg_id = c.dg_id();
    pd.restricted_sects = c.restricted_nr_sects();
    pd.rebuild_pos = static_cast<double>(c.rebuild_pos());
    // If no drive matches, the PD keeps its default drive index and empty model and serial.
    for (const NvmeDrive& d : m->drives()) {
      if (d.nqn == pd.guid) {
        pd.drive = d.index;
        pd.model = d.model;
        pd.serial = d.serial;
      }
    }
    pds[pd.id] = pd;
    by_guid[pd.guid] = pd.id;
    return "";
  };
  // Version 3 configurations list PDs by ID; older ones only by GUID.
  for (const auto& [id, c] : cfg.pd_map_v3()) {
    std::string err = add_pd(c);
    if (!err.empty()) return err;
  }
  if (cfg.pd_map_v3().empty()) {
    for (const auto& [guid, c] : cfg.pd_map()) {
      std::string err = add_pd(c);
      if (!err.empty()) return err;
    }
  }
  for (const auto& [key, list] : cfg.hotspares()) {
    for (const std::string& guid : list.pd_guids()) {
      auto it = by_guid.find(guid);
      // A spare entry with an unknown GUID is skipped, whereas an unknown GUID in a group slot
      // below is an error, because the group would lose a member.
      if (it == by_guid.end()) continue;
      if (key < 0)
        pds[it->second].global_spare = true;
      else
        pds[it->second].spare_for.insert(key);
    }
  }
  std::map<int, Dg> dgs;
  for (const auto& [id, c] : cfg.dg_map()) {
    if (id < 0 || id >= kMaxDgs) return Fmt("the configuration holds DG ID %d, outside 0-3", id);
    Dg dg;
    dg.id = id;
    dg.name = c.name();
    dg.description = c.description();
    dg.mode = c.mode();
    dg.uuid = c.uuid();
    dg.flags = c.flags();
    dg.init_type = c.init_type();
    dg.speed = c.rebuild_speed() == tvapi::RBS_PLACE_HOLDER ? tvapi::RBS_NORMAL : c.rebuild_speed();
    dg.sync_pos = static_cast<double>(c.sync_pos());
    // The start time is not stored, so the duration reported when an initialization completes
    // counts from this load.
    dg.sync_started = m->Now();
    // Protobuf maps iterate in no fixed order, so the slots are sorted here before they are
    // appended. Gaps close up: slots 0 and 2 become positions 0 and 1.
    std::map<int, std::string> slots(c.physical_drives_map().begin(),
                                     c.physical_drives_map().end());
    for (const auto& [slot, guid] : slots) {
      auto it = by_guid.find(guid);
      if (it == by_guid.end())
        return Fmt("DG%d names a PD %s that the configuration lacks", id, guid.c_str());
      dg.slots.push_back(it->second);
      // The group's slot list decides membership and overrides the dg_id stored with the PD.
      pds[it->second].dg_id = id;
    }
    int data = DataDrives(dg.mode, static_cast<int>(dg.slots.size()));
    // Only the total size is stored, so the size per member is recovered by division: 3000 blocks
    // over 3 data drives give 1000. A layout with no data drives gets 0 instead of a division by
    // zero.
    dg.member_blocks = data > 0 ? c.block_num() / static_cast<uint64_t>(data) : 0;
    for (const auto& [vid, v] : c.virtual_drives_map()) {
      Vd vd;
      vd.id = vid;
      vd.name = v.name();
      vd.description = v.description();
      vd.blocks = v.block_num();
      vd.offset = v.block_offset();
      vd.uuid = v.uuid();
      vd.exported = v.exported();
      dg.vds[vid] = vd;
    }
    dgs[id] = dg;
  }
  CcState cc;
  const tvapi::CCConfig& cconf = cfg.cc_conf();
  cc.mode = cconf.schedule_mode();
  cc.base_epoch = cconf.base_epoch();
  cc.policy = cconf.policy() == tvapi::CCP_NONE ? tvapi::CCP_STOP_ON_ERROR : cconf.policy();
  cc.excluded.assign(cconf.excluded_dgs().begin(), cconf.excluded_dgs().end());
  cc.task = cconf.cur_task();
  for (const auto& [id, err] : cconf.dg_cc_error()) cc.dg_error[id] = err;
  // The last slot is not stored; it is computed again from the schedule and the current time.
  cc.last_slot = CcSlotAtOrBefore(cc.mode, static_cast<int64_t>(cc.base_epoch),
                                  static_cast<int64_t>(m->Now()));
  m->Restore(std::move(pds), std::move(dgs), std::move(cc), cfg.led_conf(), cfg.sed_conf(),
             cfg.uuid_low(), cfg.uuid_high(), cfg.config_epoch());
  return "";
}

Store::Store(std::string conf_path, std::string events_path, std::string written_path)
    : conf_path_(std::move(conf_path)),
      events_path_(std::move(events_path)),
      written_path_(std::move(written_path)) {}

// The event log is read before the configuration, so it is loaded even when no configuration file
// exists. A missing event file is no error.
std::string Store::Load(Model* m, bool* found) {
  *found = false;
  std::string bytes;
  bool missing = false;
  std::string err = ReadRegularFile(events_path_, &bytes, &missing);
  if (!err.empty() && !missing) return err;
  // Stays set if the file is missing, which makes the first save create it whole; AppendEvents
  // opens without creating.
  events_rewrite_ = true;
  if (err.empty()) {
    EventFileReading r = DecodeEventFile(bytes, &m->events());
    if (!r.ok) return "cannot decode the event log " + events_path_;
    if (!r.clean_end) {
      std::fprintf(stderr,
                   "tolva_server: the event log %s ends in a frame cut short; it is read up to "
                   "byte %zu\n",
                   events_path_.c_str(), r.valid_size);
    }
    // A file that ends cleanly in the current format can be appended to as it is.
    events_rewrite_ = r.legacy || !r.clean_end;
    // AppendEvents compares this size with the real one before writing, and SaveEvents uses the
    // next ID and generation to see what has changed.
    events_size_ = r.valid_size;
    saved_next_id_ = m->events().next_id();
    saved_generation_ = m->events().generation();
  }
  err = ReadRegularFile(conf_path_, &bytes, &missing);
  if (missing) return "";
  if (!err.empty()) return err;
  // An empty file is the encoding of an empty configuration: `restore config` writes one from a
  // drive record of size 0. It is taken as such, as a missing file is. Nothing is lost by that:
  // this daemon replaces the file whole, so an empty one is never a write it cut short, and with
  // no drives configured no drive's record is written over, so the copies there stay restorable.
  tvapi::TolvaConfig cfg;
  if (!cfg.ParseFromString(bytes)) {
    return "cannot decode " + conf_path_ +
           "; restore it from the drives with `tolvactl restore config`, or remove it";
  }
  err = FromConfig(cfg, m);
  if (!err.empty()) return conf_path_ + ": " + err;
  // Kept so that fields unknown to this daemon are carried into later saves.
  base_ = cfg;
  // Gives Revert a record to put back even if the first save after a start fails.
  committed_record_ =
      EncodeRecord(bytes, static_cast<uint64_t>(m->Now()), m->uuid_low(), m->uuid_high());
  *found = true;
  return "";
}

// On failure this returns at once and undoes nothing itself, not even the raised epoch. The caller
// must roll the model back before Revert, which reads the earlier membership from it.
std::string Store::Save(Model* m) {
  events_change_ = EventsChange::kNone;
  // Raised before encoding, so the file and all drive records carry the new epoch.
  m->set_config_epoch(m->config_epoch() + 1);
  tvapi::TolvaConfig cfg = ToConfig(*m, base_);
  std::string bytes = cfg.SerializeAsString();
  std::string record =
      EncodeRecord(bytes, static_cast<uint64_t>(m->Now()), m->uuid_low(), m->uuid_high());
  // The configuration file is written last: it is what a restart reads, so a save that fails
  // before it leaves the last saved state in force. Drive records touched on the way are put
  // back by Revert.
  touched_.clear();
  std::string err;
  for (int drive : m->TakeWipedDrives()) {
    // A wiped drive that now holds a PD again is left to the next loop, which handles the records
    // of current PDs.
    if (!PdOnDrive(*m, drive)) {
      const NvmeDrive& d = m->drives()[drive];
      // Noted before the write, so that a record left half changed by a failure is restored too.
      touched_.push_back(drive);
      err = EraseRecord(d.image, d.capacity);
      if (!err.empty()) return err;
    }
  }
  for (const auto& [id, pd] : m->pds()) {
    // Missing drives cannot be written, and PDs flagged as having no metadata must not get a
    // record.
    if (pd.drive < 0 || (pd.flags & tvapi::PDF_NO_METADATA)) continue;
    const NvmeDrive& d = m->drives()[pd.drive];
    touched_.push_back(pd.drive);
    err = WriteRecord(d.image, d.capacity, record);
    if (!err.empty()) return err;
  }
  err = SaveEvents(m->events());
  if (err.empty()) err = MakeDirs(DirName(conf_path_));
  if (err.empty()) err = WriteFileAtomic(conf_path_, bytes);
  if (!err.empty()) return err;
  // The configuration is saved: a copy that cannot be written only leaves the file to be kept
  // by a purge, as one this daemon did not write.
  if (!written_path_.empty()) {
    std::string copy_err = WriteFileAtomic(written_path_, bytes);
    if (!copy_err.empty()) std::fprintf(stderr, "tolva_server: %s\n", copy_err.c_str());
  }
  // Replaced only once the configuration file is in place; until then Revert needs the previous
  // record.
  committed_record_ = std::move(record);
  touched_.clear();
  return "";
}

// Drive errors are ignored here, so one failing drive does not keep the others from being
// restored.
void Store::Revert(const Model& m) {
  for (int drive : touched_) {
    const NvmeDrive& d = m.drives()[drive];
    // If the failed save had just added a PD, its drive holds no PD in the rolled-back model and
    // its record is erased. An empty committed record means there is nothing to put back.
    bool member = PdOnDrive(m, drive) && !committed_record_.empty();
    if (member) {
      WriteRecord(d.image, d.capacity, committed_record_);
    } else {
      EraseRecord(d.image, d.capacity);
    }
  }
  touched_.clear();
  EventsChange change = events_change_;
  events_change_ = EventsChange::kNone;
  if (change == EventsChange::kAppended) {
    // Cut the frame this save appended.
    int fd = ::open(events_path_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // The cut counts only if it also reached the disk. If any step fails, the whole file is
    // rewritten by the next save.
    bool cut = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(prev_size_)) == 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    saved_next_id_ = prev_next_id_;
    saved_generation_ = prev_generation_;
    events_size_ = prev_size_;
    if (!cut) events_rewrite_ = true;
  } else if (change == EventsChange::kRewritten) {
    // The earlier content is gone after a rewrite, so the rolled-back log is written out in full.
    // That call marks the file as rewritten, which is why the mark is cleared afterwards.
    if (!RewriteEvents(m.events()).empty()) events_rewrite_ = true;
    events_change_ = EventsChange::kNone;
  }
}

std::string Store::SaveEvents(const EventLog& log) {
  events_change_ = EventsChange::kNone;
  // A deletion cannot be appended; and a file twice the size of the log is worth compacting.
  bool rewrite = events_rewrite_ || log.generation() != saved_generation_ ||
                 events_size_ > 2 * log.encoded_size() + (1u << 20);
  // The extra 1 MiB keeps small logs from being rewritten often: a log of 3 MiB is compacted only
  // once its file exceeds 7 MiB.
  if (rewrite) return RewriteEvents(log);
  // An unchanged next ID means no new events, so the file is not touched and Revert has nothing to
  // undo.
  if (log.next_id() == saved_next_id_) return "";
  return AppendEvents(log);
}

std::string Store::RewriteEvents(const EventLog& log) {
  std::string content = EncodeEventFile(log);
  std::string err = WriteFileAtomic(events_path_, content);
  // The bookkeeping changes only after the write succeeds; on failure it still describes the old
  // file.
  if (!err.empty()) return err;
  events_change_ = EventsChange::kRewritten;
  events_rewrite_ = false;
  events_size_ = content.size();
  saved_next_id_ = log.next_id();
  saved_generation_ = log.generation();
  return "";
}

std::string Store::AppendEvents(const EventLog& log) {
  std::string frame = EncodeEventFrame(log.EncodedFrom(saved_next_id_), log.next_id());
  // O_NONBLOCK keeps the open from hanging on a FIFO, and the check below then refuses anything
  // but a regular file.
  int fd = ::open(events_path_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    events_rewrite_ = true;
    return "cannot open " + events_path_ + ": " + std::strerror(errno);
  }
  struct stat st {};
  std::string err;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = "cannot append to " + events_path_ + ": not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) != events_size_) {
    err = "cannot append to " + events_path_ + ": it changed size behind the daemon";
  } else {
    // A write may take only part of the frame, so the loop goes on from the bytes done and repeats
    // a call interrupted by a signal.
    size_t done = 0;
    while (err.empty() && done < frame.size()) {
      ssize_t n = ::write(fd, frame.data() + done, frame.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        err = "cannot write " + events_path_ + ": " + std::strerror(errno);
      else
        done += static_cast<size_t>(n);
    }
    // The events have to be on disk before Save goes on to replace the configuration file.
    if (err.empty() && ::fdatasync(fd) != 0)
      err = "cannot flush " + events_path_ + ": " + std::strerror(errno);
    // A frame written in part is cut off again (a reader would skip it anyway, by its length and
    // check sum).
    if (!err.empty()) (void)!::ftruncate(fd, static_cast<off_t>(events_size_));
  }
  ::close(fd);
  if (!err.empty()) {
    // The next save writes the whole file afresh.
    events_rewrite_ = true;
    return err;
  }
  events_change_ = EventsChange::kAppended;
  // The old values are kept before they are overwritten, for Revert. Appending 80 bytes to a file
  // of 1000 sets prev_size_ to 1000 and events_size_ to 1080, and Revert cuts back to 1000.
  prev_next_id_ = saved_next_id_;
  prev_generation_ = saved_generation_;
  prev_size_ = events_size_;
  events_size_ += frame.size();
  saved_next_id_ = log.next_id();
  return "";
}

}  // namespace sim
