// The background work of drive groups, read from a snapshot: initialisation, resync, rebuild and
// consistency check, each with its position, and how fast it goes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvamon/snapshot.h"

namespace tolvamon {

enum class Work { kInit, kResync, kRebuild, kCc };

// "init", "resync", "rebuild", "cc".
std::string_view WorkWord(Work work);

struct Activity {
  int32_t dg = -1;
  Work work = Work::kInit;
  uint64_t cur = 0;           // position, in units of `unit_bytes`
  uint64_t end = 0;           // end position
  uint64_t unit_bytes = 1;    // bytes per position step
  bool pending = false;       // waiting for its turn (another group's rebuild, an earlier CC)
  std::vector<uint32_t> pds;  // the PDs being rebuilt

  // cur / end in [0, 1]; nullopt when the end is 0.
  std::optional<double> Fraction() const;
  // "DG0/rebuild": the key of its rate.
  std::string Key() const;
};

// Every activity of every drive group, in drive-group order: its sync work (init or resync), its
// rebuild (the sums over its rebuilding members) and its part in the running consistency check.
std::vector<Activity> Activities(const Snapshot& s);

// Rates of progress, smoothed over samples: an exponentially weighted mean whose weight halves
// in about `half_life` seconds. An activity whose position moved back or whose end changed starts
// over.
class RateTracker {
 public:
  explicit RateTracker(double half_life_seconds = 10) : half_life_(half_life_seconds) {}

  struct Estimate {
    std::optional<double> bytes_per_second;
    std::optional<double> seconds_left;
  };

  // Feeds the activity's position at `t` seconds (a steady clock) and returns its estimate.
  Estimate Update(const Activity& a, double t);

 private:
  struct Track {
    bool seen = false;
    uint64_t cur = 0, end = 0;
    double t = 0;
    std::optional<double> rate;  // positions per second
  };
  double half_life_;
  std::map<std::string, Track> tracks_;
};

// An activity with its estimate.
struct Progress {
  Activity activity;
  RateTracker::Estimate estimate;
};

// "45.20%"; "" when the end is 0.
std::string PercentText(const Activity& a);
// "262 MB/s" (decimal units); "" when unknown.
std::string RateText(const RateTracker::Estimate& e);
// "1m05s"; "" when unknown.
std::string EtaText(const RateTracker::Estimate& e);
// "rebuild 45.20%, 262 MB/s, 1m05s left", "rebuild pending", "init 3.10%" (what is known).
std::string ProgressSentence(const Progress& p);

}  // namespace tolvamon
