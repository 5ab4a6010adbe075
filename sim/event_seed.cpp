/*
 * Fills an event log with a year of synthetic history. SeedEvents steps through the year, picks a
 * template and a message version for each step, draws a value for each placeholder in that text,
 * derives the severity from those values and appends the event. All draws come from a single
 * generator seeded from the count alone, so the order of draws is part of the result: adding,
 * removing or moving one changes what follows it. The templates are those of EventTemplates, so a
 * new placeholder there needs a matching line in ValueFor.
 */
#include "event_seed.h"

#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "status.h"

namespace sim {
namespace {

constexpr int64_t kYear = 365 * 86400;

// SplitMix64: the state advances by a fixed odd step and Next scrambles a copy of it. It relies on
// unsigned 64-bit wraparound only, so a seed gives the same sequence whatever the standard
// library.
class Rng {
 public:
  explicit Rng(uint64_t seed) : x_(seed) {}
  uint64_t Next() {
    uint64_t z = (x_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be positive: 0 would divide by zero, and a negative one would turn
  // into a huge unsigned divisor.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  // Takes a named array or a braced list of literals, with N deduced from either. The returned
  // pointer outlives a braced list because it points at the string literal, not into the temporary
  // array.
  template <size_t N>
  const char* Pick(const char* const (&words)[N]) {
    return words[Below(static_cast<int>(N))];
  }

 private:
  uint64_t x_;
};

// SeverityFor compares these words by spelling. A state added here but not there is logged as a
// warning, as OFFLINE and REBUILD are.
const char* const kPdStates[] = {"ONLINE",  "OFFLINE",  "REBUILD",          "FAILED",
                                 "MISSING", "HOTSPARE", "UNCONFIGURED_GOOD"};
const char* const kDgStates[] = {"OPTIMAL", "DEGRADED", "PARTIALLY_DEGRADED", "RECOVERY", "INIT",
                                 "RESYNC",  "FAILED"};
const char* const kModes[] = {"RAID1", "RAID5", "RAID6", "RAID10"};
const char* const kScheduleModes[] = {"hourly", "daily", "weekly", "monthly", "continuously"};
const char* const kDetails[] = {
    "Controller reset on PCIe 0000:41:00.0 completed in 212 ms",
    "NVMe admin command timeout on /dev/nvme3n1 (opcode 0x02, 30000 ms); the drive answered after "
    "a reset",
    "Temperature of PD 5 reached 71 C (warning threshold 70 C)",
    "Media error on PD 2 at LBA 184467440; the stripe was rebuilt from parity",
    "Write cache flush took 4.2 s on DG 1",
    "Driver watchdog expired on CPU 12; the I/O path was restarted",
    "Management daemon configuration epoch 1187 mirrored to 6 drive(s)",
};

std::string UtcText(int64_t epoch) {
  std::time_t t = static_cast<std::time_t>(epoch);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

// The mask keeps 32 bits, so the serial part is exactly eight hexadecimal digits.
std::string Guid(Rng& r) {
  return Fmt("nqn.2021-03.example.nordvik:nvm-subsys-sn-NX%08llX",
             static_cast<unsigned long long>(r.Next() & 0xFFFFFFFFull));
}

// A run of consecutive IDs below max. For max 32 and count 3 the start is at most 29, which gives
// "29,30,31"; count must not exceed max, or Below gets a range of zero or less.
std::string Ids(Rng& r, int max, int count) {
  std::string out;
  int start = r.Below(max - count + 1);
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(start + i);
  return out;
}

// A plausible value for the placeholder `name` of an event of `type`.
std::string ValueFor(const std::string& name, uint64_t type, Rng& r, int64_t epoch) {
  if (name == "pd_id" || name == "old_pd_id") return std::to_string(r.Below(32));
  if (name == "dg_id") return std::to_string(r.Below(4));
  if (name == "vd_id") return std::to_string(r.Below(16));
  if (name == "slot_id") return std::to_string(r.Below(24));
  if (name == "guid") return Guid(r);
  if (name == "device") return Fmt("/dev/nvme%dn1", r.Below(24));
  if (name == "dev_path") return Fmt("/dev/tvd%dn%d", r.Below(4), 1 + r.Below(16));
  // Both state names come through here in separate draws, and the type decides which vocabulary
  // applies.
  if (name == "old_state" || name == "new_state")
    return type == kEvPdStateChanged ? r.Pick(kPdStates) : r.Pick(kDgStates);
  if (name == "marker") return r.Pick({"offline", "online", "bad", "good"});
  if (name == "role") return r.Pick({"none", "global", "DG 0", "DG 1,2"});
  if (name == "action") return r.Pick({"started", "stopped", "enabled", "disabled"});
  if (name == "mode") return type == kEvCcSchedule ? r.Pick(kScheduleModes) : r.Pick(kModes);
  if (name == "pd_ids" || name == "dg_ids")
    return Ids(r, name == "pd_ids" ? 32 : 4, 2 + r.Below(3));
  // From 2^28 up to just under 2^28 + 2^30 blocks.
  if (name == "blocks") return std::to_string((1ull << 28) + (r.Next() % (1ull << 30)));
  if (name == "init") return r.Pick({"background", "foreground"});
  if (name == "seconds" || name == "errors" || name == "count")
    return std::to_string(r.Below(5000));
  if (name == "reason") return r.Pick({"the daemon was not stopped cleanly", "a member came back"});
  if (name == "speed") return r.Pick({"low", "normal", "high"});
  if (name == "forced") return r.Pick({"", " (forced)"});
  if (name == "base") return UtcText(epoch + 86400 * r.Below(30));
  if (name == "policy") return r.Pick({"stop_on_error", "auto_fix"});
  if (name == "kind") return r.Pick({"Manual", "Scheduled"});
  if (name == "result")
    return r.Pick({"completed", "completed and repaired", "stopped at the first error"});
  if (name == "version") return "2.4.1-sim";
  if (name == "drives" || name == "pds") return std::to_string(1 + r.Below(24));
  if (name == "dgs") return std::to_string(r.Below(5));
  if (name == "epoch") return std::to_string(1 + r.Below(5000));
  if (name == "path") return "/opt/Vantorix/conf/tolva.conf";
  if (name == "detail") return r.Pick(kDetails);
  // Reached by a placeholder that has no line above; the event is still logged, with "?" in its
  // text.
  return "?";
}

// The placeholder names of a template, in order.
std::vector<std::string> Names(const std::string& text) {
  // For "PD ${pd_id} was" the opening is found at 3 and the brace at 10, so the name is the 5
  // characters from 5 on, "pd_id". An opening without a closing brace ends the scan and keeps the
  // names found so far.
  std::vector<std::string> names;
  size_t pos = 0;
  while ((pos = text.find("${", pos)) != std::string::npos) {
    size_t close = text.find('}', pos);
    if (close == std::string::npos) break;
    names.push_back(text.substr(pos + 2, close - pos - 2));
    pos = close + 1;
  }
  return names;
}

// For state changes the drawn new_state decides, not the template's word, so keys must be filled
// first; at() throws if the name is missing, and each message version of both types has it.
tvapi::EventSeverity SeverityFor(const EventTemplate& t, const EventKeys& keys, Rng& r) {
  std::string word = t.severity;
  if (t.type == kEvPdStateChanged || t.type == kEvDgStateChanged) {
    const std::string& s = keys.at("new_state");
    if (s == "FAILED" || s == "MISSING")
      return t.type == kEvDgStateChanged ? tvapi::EVS_CRITICAL : tvapi::EVS_ERROR;
    if (s == "ONLINE" || s == "OPTIMAL" || s == "HOTSPARE" || s == "UNCONFIGURED_GOOD")
      return tvapi::EVS_INFO;
    return tvapi::EVS_WARN;
  }
  if (t.type == kEvDetail) {
    // Out of 100 rolls, 0-1 are fatal, 2-9 errors, 10-29 warnings and the other 70 informational.
    int roll = r.Below(100);
    if (roll < 2) return tvapi::EVS_FATAL;
    if (roll < 10) return tvapi::EVS_ERROR;
    if (roll < 30) return tvapi::EVS_WARN;
    return tvapi::EVS_INFO;
  }
  if (word == "WARNING") return tvapi::EVS_WARN;
  if (word == "CRITICAL") return tvapi::EVS_CRITICAL;
  return tvapi::EVS_INFO;
}

// The reference points into the static table behind EventTemplates, so it stays valid after the
// call. An unknown type falls back to the table's first entry, the free-text detail event.
const EventTemplate& TemplateOf(uint64_t type) {
  for (const EventTemplate& t : EventTemplates()) {
    if (t.type == type) return t;
  }
  return EventTemplates().front();
}

}  // namespace

void SeedEvents(EventLog* log, size_t count, int64_t now) {
  Rng r(0x5EED0000ull + count);
  const std::vector<EventTemplate>& templates = EventTemplates();
  // Routine events far outnumber the rare ones, as in a real log.
  const uint64_t kRoutine[] = {kEvDetail,       kEvPdStateChanged, kEvDgStateChanged,
                               kEvCcDgDone,     kEvRebuildStarted, kEvRebuildDone,
                               kEvDgResyncDone, kEvCcStarted};
  const int64_t start = now - kYear;
  const int64_t n = static_cast<int64_t>(count);
  int64_t last = start;
  // Multiplying before dividing keeps the fraction: with count 4 the offsets are 0, 7884000,
  // 15768000 and 23652000 seconds, so the newest event lies one step before `now`. A count of 0
  // never enters the loop and so never divides by it.
  for (int64_t i = 0; i < n; ++i) {
    // Spread evenly, with one event in twenty sharing the second of the one before it.
    int64_t epoch = start + kYear * i / n;
    // Reusing the previous second keeps the epochs in ascending order, since the next computed one
    // is never below it. The first event has no predecessor and makes no draw here.
    if (i > 0 && r.Below(20) == 0) epoch = last;
    last = epoch;
    // A quarter of the events come from the whole table, which includes the routine types as well;
    // the rest come from the routine list.
    const EventTemplate& t =
        r.Below(4) == 0
            ? templates[static_cast<size_t>(r.Below(static_cast<int>(templates.size())))]
            : TemplateOf(kRoutine[r.Below(static_cast<int>(std::size(kRoutine)))]);
    // The map is sorted by version, so its last entry is the newest and its first the oldest. The
    // version has to be settled before the values are drawn, because the versions can name
    // different placeholders: the second PD state text adds slot_id.
    uint64_t version = t.messages.rbegin()->first;
    if (t.messages.size() > 1 && r.Below(3) == 0) version = t.messages.begin()->first;
    EventKeys keys;
    for (const std::string& name : Names(t.messages.at(version))) {
      keys[name] = ValueFor(name, t.type, r, epoch);
    }
    log->Append(static_cast<uint64_t>(epoch), SeverityFor(t, keys, r), t.type, keys, version);
  }
}

}  // namespace sim
