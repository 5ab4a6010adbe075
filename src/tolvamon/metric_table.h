// The metric families tolvamon exports, as one table: for each its name, type, HELP text, labels
// and how its value is read from the objects it describes (the collection itself, drive groups and
// their work, virtual drives, drives and their SMART logs, the event log, the consistency check).
// The metrics, the listing of `tolvamon metrics --help` and the tests all read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tolvamon/activity.h"
#include "tolvamon/health.h"
#include "tolvamon/snapshot.h"

namespace tolvamon {

// One reading of the daemon by tolvamon.
struct CollectFacts {
  double seconds = 0;    // how long it took
  int64_t epoch = 0;     // when it was made
  std::string tolvamon;  // tolvamon's version
};

// The kinds of object a family's samples are read from: the collection, a drive group, a group's
// work (Activity), a virtual drive, a physical drive, a drive with its SMART log, a severity of the
// event log, the snapshot (for the consistency-check task) and a sub-task of the check. Those the
// daemon's replies do not hold as such:

// The collection: one per run, with or without a snapshot.
struct Collection {
  const Snapshot* snapshot = nullptr;  // none: the daemon could not be read
  const Health* health = nullptr;      // none: not judged
  const CollectFacts& facts;
};

// A drive group, with its usable hotspares when judged.
struct Group {
  const tvapi::DriveGroupAbstract& dg;
  const Health* health = nullptr;
};

// A drive with its SMART log.
struct DriveLog {
  const tvapi::PhysicalDriveAbstract& pd;
  const tvapi::NVMeSMARTLog& log;
};

// The events of one severity in the daemon's log ("unknown" for a value without a name).
struct SeverityCount {
  std::string_view word;
  double count = 0;
};

// A label of the samples of an object of kind `Object`.
template <class Object>
struct Label {
  std::string_view name;
  std::string (*value)(const Object&);
};

// A state enumeration: its values and their words.
struct StateEnum {
  std::span<const int> values;
  std::string (*word)(int);
};

// How a family's samples are read from each object of kind `Object`: one sample per object, with
// these labels and this value (nullopt: the object has none). A family with `states` is a state
// set: the value read is the object's current state, and each object has one sample per state,
// labelled "state" with its word (lower case), 1 for the current one and 0 for the others; a
// state the enumeration does not name counts as its value 0, "unknown".
template <class Object>
struct Series {
  std::vector<Label<Object>> labels;
  std::optional<double> (*value)(const Object&);
  const StateEnum* states = nullptr;
};

using AnySeries = std::variant<Series<Collection>, Series<Group>, Series<Activity>,
                               Series<tvapi::VirtualDriveAbstract>,
                               Series<tvapi::PhysicalDriveAbstract>, Series<DriveLog>,
                               Series<SeverityCount>, Series<Snapshot>, Series<tvapi::CCSubTask>>;

struct MetricRow {
  std::string name;
  std::string type;     // "gauge" or "counter"
  std::string help;     // the HELP text
  std::string summary;  // beside the name in `metrics --help`, if anything; may span lines
  AnySeries series;
};

// The families in the order they are written.
const std::vector<MetricRow>& MetricTable();

// The names of a family's labels, as `metrics --help` shows them ("dg,state").
std::string LabelNames(const MetricRow& row);

}  // namespace tolvamon
