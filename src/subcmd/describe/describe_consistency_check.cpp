// describe consistency_check: the schedule, policy, excluded drive groups, next run and the task
// in progress, drive group by drive group.
#include <cmath>
#include <optional>

#include "cc/schedule.h"
#include "common/time_text.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvoutput/result.h"
#include "tvoutput/sprintf.h"

namespace subcmd {
namespace {

// Progress of one drive group within a check. An epoch of 0 means the event has not happened;
// SubTaskStatus relies on this to tell the phases apart.
struct CCSubTask {
  uint32_t DgId = 0;
  uint64_t CurPos = 0;
  uint64_t EndPos = 0;
  int64_t StartedEpoch = 0;
  int64_t EndEpoch = 0;
  bool Aborted = false;

  static constexpr auto Fields() {
    using base::Field;
    using T = CCSubTask;
    return std::tuple{Field("DgId", &T::DgId),         Field("CurPos", &T::CurPos),
                      Field("EndPos", &T::EndPos),     Field("StartedEpoch", &T::StartedEpoch),
                      Field("EndEpoch", &T::EndEpoch), Field("Aborted", &T::Aborted)};
  }
};

// The running or last reported task. Its Policy stays a number and comes from the task itself,
// while CCResult::Policy is a word taken from the overall configuration, so the two can differ.
struct CCTask {
  bool Running = false;
  int64_t StartedEpoch = 0;
  int64_t EndEpoch = 0;
  int32_t Policy = 0;  // the CCPolicy number
  uint32_t CurIdx = 0;
  std::optional<std::vector<CCSubTask>> SubTasks;  // null when there are none

  static constexpr auto Fields() {
    using base::Field;
    using T = CCTask;
    return std::tuple{Field("Running", &T::Running),   Field("StartedEpoch", &T::StartedEpoch),
                      Field("EndEpoch", &T::EndEpoch), Field("Policy", &T::Policy),
                      Field("CurIdx", &T::CurIdx),     Field("SubTasks", &T::SubTasks)};
  }
};

// Times stay as epoch numbers here and become text only in PrintCCResult, so structured output
// keeps the raw values.
struct CCResult {
  std::string ScheduleMode;
  int64_t ScheduleBaseTime = 0;
  std::optional<std::vector<uint32_t>> ExcludedDgs;  // null when the reply has none
  std::string Policy;
  int64_t NextScheduleTime = 0;
  CCTask CurrentTask;

  static constexpr auto Fields() {
    using base::Field;
    using T = CCResult;
    return std::tuple{Field("ScheduleMode", &T::ScheduleMode),
                      Field("ScheduleBaseTime", &T::ScheduleBaseTime),
                      Field("ExcludedDgs", &T::ExcludedDgs),
                      Field("Policy", &T::Policy),
                      Field("NextScheduleTime", &T::NextScheduleTime),
                      Field("CurrentTask", &T::CurrentTask)};
  }
};

CCResult FromReply(const tvapi::CCDescribeReply& rep) {
  CCResult r;
  r.ScheduleMode = cc::ScheduleModeWord(rep.schedule_mode());
  r.ScheduleBaseTime = rep.schedule_base_epoch();
  // Left null rather than set to an empty list when nothing is excluded; the two are different
  // values in the result, though IdList prints both as "[]".
  if (rep.excluded_dgs_size() > 0)
    r.ExcludedDgs.emplace(rep.excluded_dgs().begin(), rep.excluded_dgs().end());
  r.Policy = cc::PolicyWord(rep.cc_policy());
  r.NextScheduleTime = rep.next_schedule_epoch();
  // A reply without a task reads as a task that is not running and has no sub-tasks.
  const tvapi::CCTask& t = rep.cur_task();
  r.CurrentTask.Running = t.running();
  r.CurrentTask.StartedEpoch = t.started_epoch();
  r.CurrentTask.EndEpoch = t.end_epoch();
  r.CurrentTask.Policy = t.policy();
  r.CurrentTask.CurIdx = t.cur_idx();
  if (t.sub_tasks_size() > 0) {
    // The optional must be engaged before the loop, since push_back through an empty optional is
    // undefined behaviour.
    r.CurrentTask.SubTasks.emplace();
    for (const tvapi::CCSubTask& s : t.sub_tasks()) {
      // Values are matched by position, so they must follow the member order of CCSubTask.
      // Swapping the two positions or the two epochs would still compile.
      r.CurrentTask.SubTasks->push_back(CCSubTask{s.dg_id(), s.cur_pos(), s.end_pos(),
                                                  s.started_epoch(), s.end_epoch(), s.aborted()});
    }
  }
  return r;
}

// Two decimals; a position over an end of 0 gives "+Inf" or "NaN".
std::string Percent(double v) {
  // NaN and infinity are caught before formatting so that their spelling is fixed. Ordinary values
  // are rounded: 100 / 3 gives "33.33".
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return tvoutput::Sprintf("%.2f", v);
}

// The order of the tests matters. Aborted comes first because an aborted sub-task with a start but
// no end would otherwise read as still checking.
std::string SubTaskStatus(const CCSubTask& s) {
  if (s.Aborted) return "Aborted";
  if (s.StartedEpoch == 0 && s.EndEpoch == 0) return "Pending";
  if (s.StartedEpoch > 0 && s.EndEpoch == 0) {
    // Converting to double first avoids both integer division and overflow of CurPos * 100. CurPos
    // 250 of EndPos 1000 gives 25, shown as "Checking (progress: 25.00%)".
    double progress = static_cast<double>(s.CurPos) * 100 / static_cast<double>(s.EndPos);
    return "Checking (progress: " + Percent(progress) + "%)";
  }
  // Whatever is left counts as completed, which in practice means a sub-task with a nonzero end
  // epoch.
  return "Completed";
}

// Space-separated IDs in brackets: 1 and 3 give "[1 3]". The separator goes before every item but
// the first, so there is no trailing blank.
std::string IdList(const std::optional<std::vector<uint32_t>>& ids) {
  std::string out = "[";
  if (ids) {
    for (size_t i = 0; i < ids->size(); ++i) out += (i ? " " : "") + std::to_string((*ids)[i]);
  }
  return out + "]";
}

// Labels are padded to 20 columns so that values line up. Lines below the current task use an
// empty label with the same padding as their indent.
void PrintCCResult(cli::Command& cmd, const CCResult& r) {
  using tvoutput::Sprintf;
  std::ostream& out = cmd.out();
  out << Sprintf("%-20s%s\n", "Schedule Mode:", r.ScheduleMode);
  out << Sprintf("%-20s%s\n", "Schedule Base:", common::TimeText(r.ScheduleBaseTime));
  out << Sprintf("%-20s%s\n", "Excluded DGs:", IdList(r.ExcludedDgs));
  out << Sprintf("%-20s%s\n", "Policy:", r.Policy);
  out << Sprintf("%-20s%s\n", "Next Schedule:", common::TimeText(r.NextScheduleTime));
  // Without a running task the text ends here, although the result still carries the task's epochs
  // and sub-tasks.
  if (!r.CurrentTask.Running) return;
  const auto& subs = r.CurrentTask.SubTasks;
  // A running task without sub-tasks shows "0 DG(s)" and no further lines.
  out << Sprintf("%-20s%d DG(s)\n", "Current Task:", subs ? subs->size() : 0);
  if (!subs) return;
  for (const CCSubTask& s : *subs) {
    out << Sprintf("%-20s-DG%d: %s\n", "", s.DgId, SubTaskStatus(s));
    out << Sprintf("%-20s\tStart Time: %s\n", "", common::TimeText(s.StartedEpoch));
    out << Sprintf("%-20s\tEnd Time: %s\n", "", common::TimeText(s.EndEpoch));
  }
}

// The request carries no parameters, so the reply covers the whole check configuration and the
// current task at once.
Outcome RunDescribe(tvapi::Client& api) {
  tvapi::CCDescribeReply rep;
  if (auto err = api.Call(&tvapi::Api::CCDescribe, tvapi::Void(), &rep)) return err;
  return Outcome::Of(std::nullopt, FromReply(rep), PrintCCResult);
}

class DescribeConsistencyCheck : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "consistency_check";
    cmd.aliases = {"cc"};
    cmd.short_help = "Describe consistency check information";
    cmd.long_help = "Describe consistency check information";
    cmd.example =
        "  # Describe consistency check information\n"
        "    tolvactl describe cc";
  }

  // Arguments are not looked at, so extra words are accepted and ignored.
  base::MaybeError Check(run::Context&, const cli::Args&) override { return std::nullopt; }

  Outcome Run(run::Context& ctx) override { return RunDescribe(ctx.api()); }

 private:
};

}  // namespace

std::unique_ptr<run::Action> NewDescribeConsistencyCheck() {
  return std::make_unique<DescribeConsistencyCheck>();
}

}  // namespace subcmd
