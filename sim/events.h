// The daemon's event types and the localisation file that turns its events into text.
// Events store no text: a type, a message version and named values; the localisation file holds
// one template per type and version, with ${name} placeholders.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tolvaapi.pb.h"

namespace sim {

// Event types. Type 0 carries its whole text in the named value "detail".
enum EventType : uint64_t {
  kEvDetail = 0,
  kEvDaemonStarted = 1,
  kEvDaemonStopped = 2,
  kEvConfigLoaded = 3,
  kEvPdCreated = 10,
  kEvPdDeleted = 11,
  kEvPdStateChanged = 12,
  kEvPdMarked = 13,
  kEvPdHotspare = 14,
  kEvPdLocating = 15,
  kEvPdReplaced = 16,
  kEvDgCreated = 20,
  kEvDgDeleted = 21,
  kEvDgStateChanged = 22,
  kEvDgInitStarted = 23,
  kEvDgInitDone = 24,
  kEvDgResyncStarted = 25,
  kEvDgResyncDone = 26,
  kEvRebuildStarted = 27,
  kEvRebuildDone = 28,
  kEvDgRebuildSpeed = 29,
  kEvDgRescue = 30,
  kEvDgForcedOnline = 31,
  kEvDgLocating = 32,
  kEvVdCreated = 40,
  kEvVdDeleted = 41,
  kEvCcSchedule = 50,
  kEvCcPolicy = 51,
  kEvCcExcluded = 52,
  kEvCcStarted = 53,
  kEvCcDgDone = 54,
  kEvCcStopped = 55,
  kEvCcDone = 56,
  kEvLedDeleted = 60,
  kEvSedAdded = 61,
  kEvSedDeleted = 62,
  kEvEventsDeleted = 70,
};

struct EventTemplate {
  uint64_t type;
  const char* name;                          // member name in the localisation file
  const char* severity;                      // severity word in the localisation file
  std::map<uint64_t, std::string> messages;  // by message version
};

// Every type the daemon emits, with its templates.
const std::vector<EventTemplate>& EventTemplates();

// The newest message version of a type.
uint64_t CurrentVersion(uint64_t type);

// The localisation file's content (a JSON object, one member per type).
std::string LocalisationJson();

// Writes the localisation file to `path` (atomically), creating its folder. Returns "" or an error.
std::string InstallLocalisation(const std::string& path);

using EventKeys = std::map<std::string, std::string>;

// Renders an event with the current templates; the daemon's own log uses it.
std::string RenderEvent(const tvapi::EventInfo& ev);

}  // namespace sim
