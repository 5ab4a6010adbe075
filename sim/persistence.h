// Where the daemon keeps its state, as the product does: the whole configuration as an encoded
// TolvaConfig in <product root>/conf/tolva.conf, a copy of it in the configuration record of
// every PD's drive, and the event log in the state folder (event_file.h: it grows by appending
// what is new, and is rewritten whole only after a deletion or once it has grown well beyond
// the log). A copy of the configuration file as this daemon last wrote it may be kept too, so
// that whoever cleans up after it (a purge of the package) can tell the file it wrote from one
// that the product or an administrator put there since.
#pragma once

#include <string>
#include <vector>

#include "model.h"
#include "tolvaapi.pb.h"

namespace sim {

// The configuration record of the model's current state. `base` is the configuration last read:
// fields this daemon does not know are kept from it.
tvapi::TolvaConfig ToConfig(const Model& m, const tvapi::TolvaConfig& base);
// Puts a configuration into the model; PDs are matched to drives by GUID, and PDs whose drive is
// gone come back as missing. Returns "" or what is wrong with the configuration.
std::string FromConfig(const tvapi::TolvaConfig& cfg, Model* m);

class Store {
 public:
  // `written_path`, if not empty, receives a copy of every configuration file this daemon writes.
  Store(std::string conf_path, std::string events_path, std::string written_path = "");

  // Reads the configuration file and the event log into the model. *found is false when there
  // was no configuration file. Returns "" or an error.
  std::string Load(Model* m, bool* found);
  // Writes every PD's record, the event log and the configuration file, in that order. The
  // configuration epoch goes up by one. Returns "" or what failed; after a failure the caller
  // rolls the model back and calls Revert.
  std::string Save(Model* m);
  // After a failed Save and the model's rollback to `m`: puts back the drive records the save
  // touched (the last saved record, or none where no PD of `m` lives) and the event log of `m`,
  // as far as the files let it. Where they do not, the next save rewrites the event log whole.
  void Revert(const Model& m);

  const std::string& conf_path() const { return conf_path_; }

 private:
  std::string conf_path_;
  std::string events_path_;
  std::string written_path_;
  tvapi::TolvaConfig base_;
  std::string committed_record_;  // the record of the last saved configuration
  std::vector<int> touched_;      // drives whose record the running save changed

  // Brings the event file up to date with the log: one appended frame, or the whole file.
  std::string SaveEvents(const EventLog& log);
  std::string RewriteEvents(const EventLog& log);
  std::string AppendEvents(const EventLog& log);
  // What the event file holds: the log up to this next ID, of this generation, in this many
  // bytes. When `events_rewrite_` is set its content is not to be trusted for appending.
  uint64_t saved_next_id_ = 0;
  uint64_t saved_generation_ = 0;
  uint64_t events_size_ = 0;
  bool events_rewrite_ = true;
  // How the running save changed the event file, for Revert.
  enum class EventsChange { kNone, kAppended, kRewritten } events_change_ = EventsChange::kNone;
  uint64_t prev_next_id_ = 0, prev_generation_ = 0, prev_size_ = 0;
};

}  // namespace sim
