// Where the daemon keeps its state, as the product does: the whole configuration as an encoded
// TolvaConfig in <product root>/conf/tolva.conf, a copy of it in the configuration record of
// every PD's drive, and the event log in the state folder.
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
  Store(std::string conf_path, std::string events_path);

  // Reads the configuration file and the event log into the model. *found is false when there
  // was no configuration file. Returns "" or an error.
  std::string Load(Model* m, bool* found);
  // Writes every PD's record, the event log and the configuration file, in that order. The
  // configuration epoch goes up by one. Returns "" or what failed; after a failure the caller
  // rolls the model back and calls Revert.
  std::string Save(Model* m);
  // After a failed Save and the model's rollback to `m`: puts back the drive records the save
  // touched (the last saved record, or none where no PD of `m` lives) and the event log of `m`,
  // as far as the files let it.
  void Revert(const Model& m);

  const std::string& conf_path() const { return conf_path_; }

 private:
  std::string conf_path_;
  std::string events_path_;
  tvapi::TolvaConfig base_;
  std::string committed_record_;  // the record of the last saved configuration
  std::vector<int> touched_;      // drives whose record the running save changed
};

}  // namespace sim
