/*
 * Decides whether a drive group has reached what is being waited for, and renders the verdict as
 * one terminal line. ParseGoal turns a word into a Goal, Judge weighs the group's state and
 * activities against it, and GroupLine formats the resulting GroupView. Both need the same goal,
 * because GroupLine words its text by it. Nothing is remembered between calls, so a verdict rests
 * on the data passed in alone.
 */
#include "tolvamon/wait_judge.h"

#include <cmath>
#include <cstdio>

#include "wording/state.h"

namespace tolvamon {
namespace {

bool Matches(Goal goal, Work work) {
  switch (goal) {
    case Goal::kAll:
      return true;
    case Goal::kInit:
      return work == Work::kInit;
    case Goal::kResync:
      return work == Work::kResync;
    case Goal::kRebuild:
      return work == Work::kRebuild;
    case Goal::kCc:
      return work == Work::kCc;
    // Whatever work runs can be shown meanwhile; Judge decides this goal by the group's state, not
    // by this match.
    case Goal::kOptimal:
      return true;
  }
  return false;
}

// Text of n or more characters stays whole, gets no space after it and pushes later columns right.
std::string Pad(std::string s, size_t n) {
  if (s.size() < n) s.resize(n, ' ');
  return s;
}

}  // namespace

std::optional<Goal> ParseGoal(const std::string& word) {
  if (word.empty()) return Goal::kAll;
  if (word == "init") return Goal::kInit;
  if (word == "resync") return Goal::kResync;
  if (word == "rebuild") return Goal::kRebuild;
  if (word == "cc") return Goal::kCc;
  if (word == "optimal") return Goal::kOptimal;
  return std::nullopt;
}

std::string GoalText(Goal goal) {
  switch (goal) {
    case Goal::kAll:
      return "all work";
    case Goal::kInit:
      return "init";
    case Goal::kResync:
      return "resync";
    case Goal::kRebuild:
      return "rebuild";
    case Goal::kCc:
      return "cc";
    case Goal::kOptimal:
      return "OPTIMAL";
  }
  return "";
}

const char* OutcomeWord(Outcome o) {
  switch (o) {
    case Outcome::kWaiting:
      return "waiting";
    case Outcome::kDone:
      return "done";
    case Outcome::kFailed:
      return "failed";
  }
  return "";
}

GroupView Judge(int32_t dg, const tvapi::DriveGroupAbstract* group,
                const std::vector<Progress>& progress, Goal goal) {
  GroupView v;
  v.dg = dg;
  if (!group) {
    v.outcome = Outcome::kFailed;
    v.reason = "DG" + std::to_string(dg) + " no longer exists";
    return v;
  }
  v.mode = wording::DGModeWord(group->mode());
  v.state = wording::DGStateWord(group->state());
  for (const Progress& p : progress) {
    if (p.activity.dg != dg || !Matches(goal, p.activity.work)) continue;
    // A pending pick gives way to the first running activity, which then stays. With kAll, a
    // pending init, a running rebuild and a running cc give the rebuild.
    if (!v.progress || (v.progress->activity.pending && !p.activity.pending)) v.progress = p;
  }
  // Tested before the goal: a FAILED group with no rebuild running would otherwise count as done
  // for kRebuild.
  switch (group->state()) {
    case tvapi::DGS_FAILED:
    case tvapi::DGS_OFFLINE:
    case tvapi::DGS_RESCUE:
      v.outcome = Outcome::kFailed;
      v.reason = "DG" + std::to_string(dg) + " is " + v.state;
      return v;
    default:
      break;
  }
  // Only the state counts here: an OPTIMAL group is done even with work running, and an idle one
  // in another state keeps waiting.
  if (goal == Goal::kOptimal) {
    bool optimal = group->state() == tvapi::DGS_OPTIMAL;
    v.outcome = optimal ? Outcome::kDone : Outcome::kWaiting;
    if (optimal) v.reason = "DG" + std::to_string(dg) + " is OPTIMAL";
    return v;
  }
  if (v.progress) {
    v.outcome = Outcome::kWaiting;
  } else {
    // Work that never started also counts as done.
    v.outcome = Outcome::kDone;
    v.reason = "DG" + std::to_string(dg) + ": no " +
               (goal == Goal::kAll ? std::string("work") : GoalText(goal)) + " running";
  }
  return v;
}

std::string GroupLine(const GroupView& g, Goal goal, size_t width) {
  std::string line = Pad("DG" + std::to_string(g.dg), 5) + Pad(g.mode.empty() ? "-" : g.mode, 8) +
                     Pad(g.state.empty() ? "-" : g.state, 20);
  if (g.outcome == Outcome::kFailed) {
    line += "failed: " + g.reason;
  } else if (g.outcome == Outcome::kDone && !(g.progress && goal == Goal::kOptimal)) {
    line += "done";
  } else if (!g.progress) {
    // From Judge, only kOptimal gets here, since other goals wait only while they have progress.
    line += "waiting for " + GoalText(goal);
  } else {
    const Progress& p = *g.progress;
    line += Pad(std::string(WorkWord(p.activity.work)), 8);
    if (p.activity.pending) {
      line += "pending";
    } else {
      constexpr int kBar = 20;
      double f = p.activity.Fraction().value_or(0);
      // The fraction must lie within 0 to 1, or one of the two string lengths goes negative.
      // Rounding down keeps the bar open until the end: 0.452 fills 9 of 20 cells, 0.999 fills 19.
      int filled = static_cast<int>(std::floor(f * kBar));
      line += "[" + std::string(filled, '#') + std::string(kBar - filled, ' ') + "] ";
      std::string pct = PercentText(p.activity);
      line += Pad(pct.empty() ? "-" : pct, 8);
      std::string rate = RateText(p.estimate), eta = EtaText(p.estimate);
      if (!rate.empty()) line += Pad(rate, 12);
      if (!eta.empty()) line += eta + " left";
    }
  }
  // Cutting comes before trimming, so padding left at the cut is removed too.
  if (width > 0 && line.size() > width) line.resize(width);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace tolvamon
