/*
 * Keeps the text templates of the event types in one static table and derives the rest from it.
 * LocalisationJson turns the table into JSON and InstallLocalisation writes that to disk, while
 * RenderEvent fills the same texts in process, so an edited entry changes both. An event carries
 * only its type, version and named values, so its text is looked up at the moment it is rendered.
 * CurrentVersion names the newest text of a type.
 */
#include "events.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "files.h"

namespace sim {

// The table is built on the first call, which C++ makes thread-safe, and lives until the program
// ends, so callers may keep references into it. Two things are relied on elsewhere: each entry has
// at least one message, since callers read the last map element unchecked, and the detail event
// comes first, since the seeding code falls back to the front.
const std::vector<EventTemplate>& EventTemplates() {
  // Each entry is type, name, severity word and the texts by version. When a wording needs other
  // values, add a version beside the old one, as the PD state change does with slot_id in version
  // 2; events stored with version 1 then still find the text that matches their values.
  static const std::vector<EventTemplate> kTemplates = {
      {kEvDetail, "EVT_DETAIL", "INFO", {{1, "${detail}"}}},
      {kEvDaemonStarted,
       "EVT_DAEMON_STARTED",
       "INFO",
       {{1, "Management daemon ${version} started with ${drives} NVMe drive(s)"}}},
      {kEvDaemonStopped, "EVT_DAEMON_STOPPED", "INFO", {{1, "Management daemon stopped"}}},
      {kEvConfigLoaded,
       "EVT_CONFIG_LOADED",
       "INFO",
       {{1, "Configuration epoch ${epoch} loaded from ${path}: ${pds} PD(s), ${dgs} DG(s)"}}},
      {kEvPdCreated,
       "EVT_PD_CREATED",
       "INFO",
       {{1, "PD ${pd_id} was created from ${device} (${guid})"}}},
      {kEvPdDeleted, "EVT_PD_DELETED", "INFO", {{1, "PD ${pd_id} (${guid}) was deleted"}}},
      {kEvPdStateChanged,
       "EVT_PD_STATE_CHANGED",
       "WARNING",
       {{1, "PD ${pd_id} changed state from ${old_state} to ${new_state}"},
        {2, "PD ${pd_id} in slot ${slot_id} changed state from ${old_state} to ${new_state}"}}},
      {kEvPdMarked,
       "EVT_PD_MARKED",
       "WARNING",
       {{1, "PD ${pd_id} was marked ${marker} by the operator"}}},
      {kEvPdHotspare, "EVT_PD_HOTSPARE", "INFO", {{1, "PD ${pd_id} hotspare role set to ${role}"}}},
      {kEvPdLocating,
       "EVT_PD_LOCATING",
       "INFO",
       {{1, "Locating ${action} on PD ${pd_id} (slot ${slot_id})"}}},
      {kEvPdReplaced,
       "EVT_PD_REPLACED",
       "WARNING",
       {{1, "PD ${old_pd_id} of DG ${dg_id} was replaced by ${device} (${guid}) as PD ${pd_id}"}}},
      {kEvDgCreated,
       "EVT_DG_CREATED",
       "INFO",
       {{1, "DG ${dg_id} (${mode}) was created from PD(s) ${pd_ids}: ${blocks} blocks"}}},
      {kEvDgDeleted, "EVT_DG_DELETED", "INFO", {{1, "DG ${dg_id} (${mode}) was deleted"}}},
      {kEvDgStateChanged,
       "EVT_DG_STATE_CHANGED",
       "WARNING",
       {{1, "DG ${dg_id} changed state from ${old_state} to ${new_state}"}}},
      {kEvDgInitStarted,
       "EVT_DG_INIT_STARTED",
       "INFO",
       {{1, "DG ${dg_id} ${init} initialization started"}}},
      {kEvDgInitDone,
       "EVT_DG_INIT_DONE",
       "INFO",
       {{1, "DG ${dg_id} initialization completed in ${seconds} s"}}},
      {kEvDgResyncStarted,
       "EVT_DG_RESYNC_STARTED",
       "WARNING",
       {{1, "DG ${dg_id} resync started: ${reason}"}}},
      {kEvDgResyncDone, "EVT_DG_RESYNC_DONE", "INFO", {{1, "DG ${dg_id} resync completed"}}},
      {kEvRebuildStarted,
       "EVT_REBUILD_STARTED",
       "WARNING",
       {{1, "Rebuild of DG ${dg_id} onto PD ${pd_id} started"}}},
      {kEvRebuildDone,
       "EVT_REBUILD_DONE",
       "INFO",
       {{1, "Rebuild of DG ${dg_id} onto PD ${pd_id} completed"}}},
      {kEvDgRebuildSpeed,
       "EVT_DG_REBUILD_SPEED",
       "INFO",
       {{1, "DG ${dg_id} rebuild speed set to ${speed}"}}},
      {kEvDgRescue,
       "EVT_DG_RESCUE",
       "CRITICAL",
       {{1, "DG ${dg_id} rescue mode ${action}; its data is read-only"}}},
      {kEvDgForcedOnline,
       "EVT_DG_FORCED_ONLINE",
       "CRITICAL",
       {{1, "DG ${dg_id} was forced online with PD(s) ${pd_ids}; a resync follows"}}},
      {kEvDgLocating, "EVT_DG_LOCATING", "INFO", {{1, "Locating ${action} on DG ${dg_id}"}}},
      {kEvVdCreated,
       "EVT_VD_CREATED",
       "INFO",
       {{1, "VD ${vd_id} of DG ${dg_id} was created: ${blocks} blocks at ${dev_path}"}}},
      {kEvVdDeleted,
       "EVT_VD_DELETED",
       "INFO",
       {{1, "VD ${vd_id} of DG ${dg_id} was deleted${forced}"}}},
      {kEvCcSchedule,
       "EVT_CC_SCHEDULE",
       "INFO",
       {{1, "Consistency check schedule set to ${mode} from ${base}"}}},
      {kEvCcPolicy, "EVT_CC_POLICY", "INFO", {{1, "Consistency check policy set to ${policy}"}}},
      {kEvCcExcluded,
       "EVT_CC_EXCLUDED",
       "INFO",
       {{1, "DG(s) excluded from scheduled consistency checks: ${dg_ids}"}}},
      {kEvCcStarted,
       "EVT_CC_STARTED",
       "INFO",
       {{1, "${kind} consistency check started on DG(s) ${dg_ids}"}}},
      {kEvCcDgDone,
       "EVT_CC_DG_DONE",
       "INFO",
       {{1, "Consistency check of DG ${dg_id} ${result}: ${errors} inconsistent stripe(s)"}}},
      {kEvCcStopped,
       "EVT_CC_STOPPED",
       "WARNING",
       {{1, "Consistency check task stopped by the operator"}}},
      {kEvCcDone, "EVT_CC_DONE", "INFO", {{1, "Consistency check task completed"}}},
      {kEvLedDeleted, "EVT_LED_DELETED", "INFO", {{1, "LED configuration deleted"}}},
      {kEvSedAdded, "EVT_SED_ADDED", "INFO", {{1, "SED key(s) stored for ${count} drive(s)"}}},
      {kEvSedDeleted,
       "EVT_SED_DELETED",
       "WARNING",
       {{1, "SED key(s) deleted for ${count} drive(s)"}}},
      {kEvEventsDeleted,
       "EVT_EVENTS_DELETED",
       "INFO",
       {{1, "${count} event entries were deleted"}}},
  };
  return kTemplates;
}

// The map is sorted by key, so the last entry has the highest version: 2 for a PD state change, 1
// for the other types in the table. An unknown type also gives 1.
uint64_t CurrentVersion(uint64_t type) {
  for (const EventTemplate& t : EventTemplates()) {
    if (t.type == type) return t.messages.rbegin()->first;
  }
  return 1;
}

std::string LocalisationJson() {
  // The ordered variant keeps members in insertion order, so the file follows the table; the plain
  // json type would sort them by name.
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  for (const EventTemplate& t : EventTemplates()) {
    nlohmann::ordered_json msgs = nlohmann::ordered_json::object();
    // JSON member names are strings, so version 2 becomes "2".
    for (const auto& [ver, text] : t.messages) msgs[std::to_string(ver)] = text;
    root[t.name] = {{"code", t.type}, {"severity", t.severity}, {"messages", msgs}};
  }
  return root.dump(2) + "\n";
}

std::string InstallLocalisation(const std::string& path) {
  // The folder has to exist first, because the temporary file of the atomic write is made beside
  // the target. The first error ends the work and is returned as it is.
  std::string err = MakeDirs(DirName(path));
  if (!err.empty()) return err;
  return WriteFileAtomic(path, LocalisationJson());
}

// Copies the template piece by piece, replacing placeholders on the way. With dg_id "2", "DG
// ${dg_id} resync completed" has its opening at 3 and its brace at 10: "DG " is copied, then "2",
// and i moves to 11 for the rest. Inserted values are not scanned again, so a "${" inside a value
// stays literal.
std::string RenderEvent(const tvapi::EventInfo& ev) {
  std::string text;
  for (const EventTemplate& t : EventTemplates()) {
    // When the type or the version is not in the table, text stays empty and so does the result.
    if (t.type != ev.event_type()) continue;
    auto it = t.messages.find(ev.message_version());
    if (it != t.messages.end()) text = it->second;
  }
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find("${", i);
    if (open == std::string::npos) break;
    size_t close = text.find('}', open);
    // An opening without a closing brace ends the loop with i still before it, so the tail below
    // copies it unchanged.
    if (close == std::string::npos) break;
    out += text.substr(i, open - i);
    std::string name = text.substr(open + 2, close - open - 2);
    auto kv = ev.event_keys().find(name);
    // A placeholder without a value is kept as written, braces included, so the gap shows in the
    // text.
    out += kv != ev.event_keys().end() ? kv->second : text.substr(open, close - open + 1);
    i = close + 1;
  }
  // i is at most text.size(), for which substr gives an empty string instead of throwing.
  out += text.substr(i);
  return out;
}

}  // namespace sim
