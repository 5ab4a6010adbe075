/*
 * Turns one reading of the daemon into metric families by walking MetricTable(), and prints the
 * same table as the listing of the help. For each row BuildMetrics has AddSamples ask
 * ForEachObject for the objects of the row's kind, and AddSample appends one sample or one per
 * state. ForEachObject needs a snapshot for every kind but Collection, so BuildMetrics skips those
 * rows when there is none. No state is kept between calls.
 */
#include "tolvamon/metrics.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <type_traits>

namespace tolvamon {
namespace {

using Labels = std::vector<std::pair<std::string, std::string>>;

// The cast to unsigned char comes first because std::tolower is undefined for negative values
// other than EOF, which bytes above 127 can be where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Severity {
  int value;
  const char* word;
};
const Severity kSeverities[] = {{tvapi::EVS_INFO, "info"},
                                {tvapi::EVS_WARN, "warning"},
                                {tvapi::EVS_ERROR, "error"},
                                {tvapi::EVS_CRITICAL, "critical"},
                                {tvapi::EVS_FATAL, "fatal"}};

// The events of the log by severity: each named one, then the others as "unknown".
std::vector<SeverityCount> CountBySeverity(const std::vector<tvapi::EventInfo>& events) {
  // One counter per entry of kSeverities, in the same order, then "unknown". When nothing matches,
  // the scan below stops one past the last named entry, and that index is the "unknown" counter.
  std::vector<SeverityCount> counts;
  for (const Severity& sev : kSeverities) counts.push_back({sev.word, 0});
  counts.push_back({"unknown", 0});
  for (const auto& e : events) {
    size_t i = 0;
    while (i < std::size(kSeverities) && kSeverities[i].value != e.severity()) ++i;
    counts[i].count += 1;
  }
  return counts;
}

// Calls `f` with each object of kind `Object` of the collection, in the order of their samples:
// the collection itself, or (with a snapshot) its drive groups, their work, virtual drives,
// physical drives, drives with a SMART log, severities, the snapshot, the consistency check's
// sub-tasks.
template <class Object, class F>
void ForEachObject(const Collection& c, F f) {
  if constexpr (std::is_same_v<Object, Collection>) {
    f(c);
  } else {
    // Valid only because BuildMetrics leaves out rows of these kinds when there is no snapshot.
    const Snapshot& s = *c.snapshot;
    if constexpr (std::is_same_v<Object, Group>) {
      for (const auto& dg : s.dgs) f(Group{dg, c.health});
    } else if constexpr (std::is_same_v<Object, Activity>) {
      for (const Activity& a : Activities(s)) f(a);
    } else if constexpr (std::is_same_v<Object, tvapi::VirtualDriveAbstract>) {
      for (const auto& vd : s.vds) f(vd);
    } else if constexpr (std::is_same_v<Object, tvapi::PhysicalDriveAbstract>) {
      for (const auto& pd : s.pds) f(pd);
    } else if constexpr (std::is_same_v<Object, DriveLog>) {
      for (const auto& pd : s.pds) {
        auto log = s.smart.find(pd.pd_id());
        // A drive without a log is passed over, so it has no SMART samples rather than zeros.
        if (log != s.smart.end()) f(DriveLog{pd, log->second});
      }
    } else if constexpr (std::is_same_v<Object, SeverityCount>) {
      for (const SeverityCount& n : CountBySeverity(s.events)) f(n);
    } else if constexpr (std::is_same_v<Object, Snapshot>) {
      f(s);
    } else if constexpr (std::is_same_v<Object, tvapi::CCSubTask>) {
      if (s.cc) {
        for (const auto& sub : s.cc->cur_task().sub_tasks()) f(sub);
      }
    } else {
      // The condition depends on Object, so it fails only when a kind without a branch is used.
      static_assert(!sizeof(Object*), "a kind of object without its objects");
    }
  }
}

// One sample of an object, or for a state set one per state (see Series).
void AddSample(MetricFamily& f, Labels labels, double value, const StateEnum* states) {
  if (!states) {
    f.samples.push_back(MetricSample{std::move(labels), value});
    return;
  }
  // For a current state the list does not name, say 99, no entry matches, and the entry of value 0
  // gets the 1 instead.
  const int current = static_cast<int>(value);
  const bool named =
      std::find(states->values.begin(), states->values.end(), current) != states->values.end();
  for (int v : states->values) {
    Labels l = labels;
    l.emplace_back("state", Lower(states->word(v)));
    bool is = named ? v == current : v == 0;
    f.samples.push_back(MetricSample{std::move(l), is ? 1.0 : 0.0});
  }
}

template <class Object>
void AddSamples(MetricFamily& f, const Series<Object>& series, const Collection& c) {
  ForEachObject<Object>(c, [&](const Object& o) {
    // The value comes first: nullopt ends this object before any label is built.
    std::optional<double> value = series.value(o);
    if (!value) return;
    Labels labels;
    for (const Label<Object>& label : series.labels) {
      labels.emplace_back(std::string(label.name), label.value(o));
    }
    AddSample(f, std::move(labels), *value, series.states);
  });
}

// What a family describes, in the order the listing of the help gives them.
enum class Subject { kCollection, kDriveGroups, kVirtualDrives, kPhysicalDrives, kDaemon };
// Kinds without a specialisation below fall under the daemon, here SeverityCount and Snapshot.
template <class Object>
constexpr Subject kSubject = Subject::kDaemon;
template <>
constexpr Subject kSubject<Collection> = Subject::kCollection;
template <>
constexpr Subject kSubject<Group> = Subject::kDriveGroups;
template <>
constexpr Subject kSubject<Activity> = Subject::kDriveGroups;
template <>
constexpr Subject kSubject<tvapi::CCSubTask> = Subject::kDriveGroups;
template <>
constexpr Subject kSubject<tvapi::VirtualDriveAbstract> = Subject::kVirtualDrives;
template <>
constexpr Subject kSubject<tvapi::PhysicalDriveAbstract> = Subject::kPhysicalDrives;
template <>
constexpr Subject kSubject<DriveLog> = Subject::kPhysicalDrives;

template <class Object>
Subject SubjectOf(const Series<Object>&) {
  return kSubject<Object>;
}

Subject SubjectOf(const MetricRow& row) {
  return std::visit([](const auto& series) { return SubjectOf(series); }, row.series);
}

}  // namespace

// Drops leading and trailing blanks and turns each run within into one space, NUL counting as a
// blank: "  AB   C " gives "AB C".
std::string SqueezeBlanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    bool blank = c == ' ' || c == '\0';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<MetricFamily> BuildMetrics(const Snapshot* s, const Health* health,
                                       const CollectFacts& collect) {
  const Collection c{s, health, collect};
  std::vector<MetricFamily> families;
  for (const MetricRow& row : MetricTable()) {
    if (!s && !std::holds_alternative<Series<Collection>>(row.series)) continue;
    // A family is added even if no object yields a sample. The reference is used up before the
    // next emplace_back, which may move the elements.
    MetricFamily& f = families.emplace_back(MetricFamily{row.name, row.help, row.type, {}});
    std::visit([&](const auto& series) { AddSamples(f, series, c); }, row.series);
  }
  return families;
}

std::string MetricsListing() {
  std::vector<const MetricRow*> rows;
  for (const MetricRow& row : MetricTable()) rows.push_back(&row);
  // The sort is stable, so rows of one subject keep the table's order; the row for the last
  // check's end, last in the table, moves up to the drive groups.
  std::stable_sort(rows.begin(), rows.end(), [](const MetricRow* a, const MetricRow* b) {
    return SubjectOf(*a) < SubjectOf(*b);
  });
  // Where the summaries begin, and their further lines.
  constexpr size_t kColumn = 44;
  std::string out;
  for (const MetricRow* row : rows) {
    std::string line = "  " + row->name;
    const std::string labels = LabelNames(*row);
    if (!labels.empty()) line += "{" + labels + "}";
    if (!row->summary.empty()) {
      // Pads to column 44, or by one blank when the line already reaches it: 30 characters grow to
      // 44, 50 to 51.
      line.resize(std::max(kColumn, line.size() + 1), ' ');
      for (char c : row->summary) {
        line += c;
        if (c == '\n') line.append(kColumn, ' ');
      }
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace tolvamon
