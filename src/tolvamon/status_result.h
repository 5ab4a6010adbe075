// What `status` finds: the health judged from one snapshot, and the report of it as the JSON
// document of `status --format json` holds it. The screen and the plugin's lines render it
// (status_screen.h, status_plugin_line.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/record.h"
#include "tolvamon/activity.h"
#include "tolvamon/health.h"
#include "tolvamon/run.h"
#include "tolvamon/snapshot.h"

namespace tolvamon {

struct StatusInput {
  std::optional<Snapshot> snapshot;  // none when the daemon could not be read
  std::string error;                 // why not
  std::vector<Progress> progress;
  HealthOptions options;
  bool problems_only = false;
  int event_count = 0;                   // latest events shown
  std::vector<std::string> event_lines;  // the snapshot's events, rendered, in the same order
};

struct Problem {
  std::string Level;
  std::string Object;
  std::string Message;

  static constexpr auto Fields() {
    using base::Field;
    return std::tuple{Field("Level", &Problem::Level), Field("Object", &Problem::Object),
                      Field("Message", &Problem::Message)};
  }
};

struct WorkStatus {
  std::string Work;
  bool Pending = false;
  std::optional<double> Progress;  // 0 to 1
  std::optional<double> RateBytesPerSecond;
  std::optional<double> SecondsLeft;
  std::vector<uint32_t> PdIds;  // drives being rebuilt

  static constexpr auto Fields() {
    using base::Field;
    using T = WorkStatus;
    return std::tuple{Field("Work", &T::Work),
                      Field("Pending", &T::Pending),
                      Field("Progress", &T::Progress),
                      Field("RateBytesPerSecond", &T::RateBytesPerSecond),
                      Field("SecondsLeft", &T::SecondsLeft),
                      Field("PdIds", &T::PdIds)};
  }
};

struct DriveGroupStatus {
  int32_t DgId = 0;
  std::string Mode;
  std::string State;
  std::string Level;
  uint64_t Capacity = 0;
  uint64_t Free = 0;
  uint64_t Used = 0;
  std::vector<int32_t> PdIds;
  std::vector<WorkStatus> Work;
  std::optional<std::vector<uint32_t>> Hotspares;  // null: not a redundant group that can use one

  static constexpr auto Fields() {
    using base::Field;
    using T = DriveGroupStatus;
    return std::tuple{Field("DgId", &T::DgId),         Field("Mode", &T::Mode),
                      Field("State", &T::State),       Field("Level", &T::Level),
                      Field("Capacity", &T::Capacity), Field("Free", &T::Free),
                      Field("Used", &T::Used),         Field("PdIds", &T::PdIds),
                      Field("Work", &T::Work),         Field("Hotspares", &T::Hotspares)};
  }
};

struct PhysicalDriveStatus {
  uint32_t PdId = 0;
  int32_t DgId = -1;
  std::string DevicePath;
  int32_t SlotId = -1;
  std::string Serial;
  std::string State;
  std::optional<double> Progress;  // the rebuild onto the drive, 0 to 1
  std::string Status;
  std::string Level;

  static constexpr auto Fields() {
    using base::Field;
    using T = PhysicalDriveStatus;
    return std::tuple{Field("PdId", &T::PdId),
                      Field("DgId", &T::DgId),
                      Field("DevicePath", &T::DevicePath),
                      Field("SlotId", &T::SlotId),
                      Field("Serial", &T::Serial),
                      Field("State", &T::State),
                      Field("Progress", &T::Progress),
                      Field("Status", &T::Status),
                      Field("Level", &T::Level)};
  }
};

struct CcSubTaskStatus {
  uint32_t DgId = 0;
  std::string Status;              // "pending", "checking", "completed", "aborted"
  std::optional<double> Progress;  // 0 to 1
  int64_t StartedEpoch = 0;
  int64_t EndEpoch = 0;

  static constexpr auto Fields() {
    using base::Field;
    using T = CcSubTaskStatus;
    return std::tuple{Field("DgId", &T::DgId), Field("Status", &T::Status),
                      Field("Progress", &T::Progress), Field("StartedEpoch", &T::StartedEpoch),
                      Field("EndEpoch", &T::EndEpoch)};
  }
};

struct CcStatus {
  bool Running = false;
  int64_t StartedEpoch = 0;
  std::vector<CcSubTaskStatus> SubTasks;

  static constexpr auto Fields() {
    using base::Field;
    return std::tuple{Field("Running", &CcStatus::Running),
                      Field("StartedEpoch", &CcStatus::StartedEpoch),
                      Field("SubTasks", &CcStatus::SubTasks)};
  }
};

struct EventStatus {
  uint64_t Id = 0;
  uint64_t Epoch = 0;
  std::string Severity;
  uint64_t EventType = 0;
  std::string Message;

  static constexpr auto Fields() {
    using base::Field;
    using T = EventStatus;
    return std::tuple{Field("Id", &T::Id), Field("Epoch", &T::Epoch),
                      Field("Severity", &T::Severity), Field("EventType", &T::EventType),
                      Field("Message", &T::Message)};
  }
};

// The document of `status --format json`.
struct StatusReport {
  int32_t SchemaVersion = kSchemaVersion;
  std::string Health;
  std::string Error;
  std::vector<Problem> Problems;
  std::vector<Problem> Notes;
  std::vector<DriveGroupStatus> DriveGroups;
  std::vector<PhysicalDriveStatus> PhysicalDrives;
  std::optional<CcStatus> ConsistencyCheck;
  std::vector<EventStatus> Events;

  static constexpr auto Fields() {
    using base::Field;
    using T = StatusReport;
    return std::tuple{Field("SchemaVersion", &T::SchemaVersion),
                      Field("Health", &T::Health),
                      Field("Error", &T::Error),
                      Field("Problems", &T::Problems),
                      Field("Notes", &T::Notes),
                      Field("DriveGroups", &T::DriveGroups),
                      Field("PhysicalDrives", &T::PhysicalDrives),
                      Field("ConsistencyCheck", &T::ConsistencyCheck),
                      Field("Events", &T::Events)};
  }
};

// What status found.
struct StatusResult {
  Health health;  // UNKNOWN without a snapshot
  StatusReport report;
};

// Judges the input: its health, and the report of each drive group, drive, the consistency check
// and the latest events.
StatusResult JudgeStatus(const StatusInput& in);

// The JSON document of the result, ending in a line feed: with `problems_only`, the health, the
// error and the problems alone.
std::string StatusJson(const StatusResult& result, bool problems_only);

}  // namespace tolvamon
