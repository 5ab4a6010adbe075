// create drive_group: builds a RAID set out of physical drives.
#include <array>
#include <string_view>
#include <utility>

#include "common/args.h"
#include "common/range_id.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/id_space.h"
#include "tvapi/ids.h"
#include "tvoutput/progress_dots.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

// The only spellings of the modes: all upper case or all lower case.
constexpr std::array<std::pair<std::string_view, tvapi::DriveGroupMode>, 10> kModeWords = {{
    {"RAID0", tvapi::DGM_RAID0},
    {"raid0", tvapi::DGM_RAID0},
    {"RAID1", tvapi::DGM_RAID1},
    {"raid1", tvapi::DGM_RAID1},
    {"RAID10", tvapi::DGM_RAID10},
    {"raid10", tvapi::DGM_RAID10},
    {"RAID5", tvapi::DGM_RAID5},
    {"raid5", tvapi::DGM_RAID5},
    {"RAID6", tvapi::DGM_RAID6},
    {"raid6", tvapi::DGM_RAID6},
}};
// What completion offers for the mode.
constexpr std::array<std::string_view, 5> kCompletedModes = {"RAID0", "RAID1", "RAID10", "RAID5",
                                                             "RAID6"};

// Holds the one value a successful create reports. Fields() pairs the output name with the member,
// so a new member stays out of the structured result until it is listed there.
struct DriveGroupCreateResult {
  uint32_t DgId = 0;

  static constexpr auto Fields() {
    return std::tuple{base::Field("DgId", &DriveGroupCreateResult::DgId)};
  }
};

// What the check step hands to the run step.
struct CreateDgState {
  // These four flags are written through the pointers registered in Define, while mode and pd_ids
  // are filled by CheckArgs.
  bool background = false;
  bool foreground = false;
  bool force_clean = false;
  bool quiet = false;
  tvapi::DriveGroupMode mode = tvapi::DGM_UNKNOWN;
  std::vector<uint32_t> pd_ids;
};

// Validates in a fixed order: argument count, mode, init flags, then PD IDs, so the first problem
// in that order is the one reported. The count asks only for a mode and one PD; how many drives a
// mode needs is not checked here.
base::MaybeError CheckArgs(const cli::Args& args, CreateDgState* st) {
  if (auto msg = common::MinArgs(args, 2); !msg.empty()) return tvoutput::SyntaxError("%s", msg);
  st->mode = tvapi::DGM_UNKNOWN;
  // The comparison is exact, so "RAID5" and "raid5" match but "Raid5" leaves the mode at
  // DGM_UNKNOWN and is refused below. The words are distinct, so at most one row can set the mode.
  for (const auto& [word, mode] : kModeWords) {
    if (args[0] == word) st->mode = mode;
  }
  if (st->mode == tvapi::DGM_UNKNOWN)
    return tvoutput::SyntaxError("Unsupported DG mode %s", args[0]);
  // Each flag counts as 0 or 1: -b with -z sums to 2 and is refused, while a sum of 0 is fine and
  // leads to the default init type.
  if (int(st->background) + int(st->foreground) + int(st->force_clean) > 1)
    return tvoutput::SyntaxError("Invalid init flag: -b -z -f are mutually exclusive");
  // args[0] is the mode, so only the words after it are read as IDs: "RAID5 0-2 5" hands over
  // "0-2" and "5", which stand for PDs 0, 1, 2 and 5.
  auto ids = common::ExpandRangeIdListArgs(cli::Args(args.begin() + 1, args.end()), 0,
                                           tvapi::kLastDaemonPdId);
  if (!ids.ok())
    return tvoutput::SyntaxError("Specified PD ID incorrect: %s", ids.error->message());
  st->pd_ids = std::move(ids.value);
  return std::nullopt;
}

// The order of these tests does not matter as long as CheckArgs ran first, because it lets at most
// one of the three flags through.
tvapi::DriveGroupInitType InitType(const CreateDgState& st) {
  if (st.background) return tvapi::DGIT_BACKGROUND;
  if (st.foreground) return tvapi::DGIT_FOREGROUND;
  if (st.force_clean) return tvapi::DGIT_FORCE_CLEAN;
  return tvapi::DGIT_DEFAULT;
}

void PrintDriveGroupCreateResult(cli::Command& cmd, const DriveGroupCreateResult& r) {
  tvoutput::PrintCommandResult(cmd, std::nullopt, "DG%d", r.DgId);
}

// Relies on a state that CheckArgs has accepted, and does no validation of its own.
Outcome RunCreate(run::Context& ctx, const CreateDgState& st) {
  cli::Command& cmd = ctx.cmd();
  tvapi::DriveGroupCreateRequest req;
  for (uint32_t id : st.pd_ids) req.add_pd_ids(id);
  req.set_mode(st.mode);
  req.set_init_type(InitType(st));
  req.set_description("");

  tvapi::DriveGroupCreateReply reply;
  base::MaybeError call_err;
  {
    // The dots live only in this block and are stopped straight after the call, so progress output
    // has ended before an error or result is printed.
    tvoutput::ProgressDots dots(cmd.out(), st.quiet);
    call_err = ctx.api().Call(&tvapi::Api::DriveGroupCreate, req, &reply);
    dots.Stop();
  }
  // A failed call leaves no usable dg_id in the reply, so it must return before the result is
  // built.
  if (call_err) return call_err;
  DriveGroupCreateResult result{static_cast<uint32_t>(reply.dg_id())};
  return Outcome::Of(std::nullopt, result, PrintDriveGroupCreateResult);
}

cli::Completion CompleteArgs(tvapi::Client& api, const cli::Args& args,
                             const std::string& to_complete) {
  // The first word is the mode, which comes from a fixed list and needs no call to the daemon.
  if (args.empty()) {
    return {common::GetAllMatchedPrefix(common::Words(kCompletedModes), to_complete),
            cli::kCompNoFileComp};
  }
  // PDs already on the command line are not offered again. The mode in args[0] is skipped because
  // it is not an ID.
  auto left =
      common::RemoveExistArgs(tvapi::GetExistPDIDs(api), cli::Args(args.begin() + 1, args.end()));
  // The count is taken before the typed prefix is applied: three unused PDs give kCompNoFileComp
  // even if just one of them matches the prefix.
  int directive = left.size() <= 1 ? cli::kCompNoSpace : cli::kCompNoFileComp;
  return {common::GetAllMatchedPrefix(left, to_complete), directive};
}

// Define binds the flags to st_, Check adds the parsed arguments and Run reads the whole. All
// three must work on the same object, which must outlive flag parsing because the flags hold
// pointers into it.
class CreateDriveGroup : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "drive_group <Mode> <PD_ID>...";
    cmd.aliases = {"dg"};
    cmd.short_help = "Create a drive group";
    cmd.long_help = "Create a drive group.";
    cmd.example =
        "  # Create a RAID10 DG with PD0 and PD1\n"
        "    tolvactl create drive_group RAID10 0 1\n"
        "\n"
        "  # Create a RAID5 DG with PD0, 1, 2 and 5\n"
        "    tolvactl create drive_group RAID5 0 1 2 5\n"
        "    or\n"
        "    tolvactl create drive_group RAID5 0-2 5\n"
        "\n"
        "Mode:\n"
        "  RAID0, RAID1, RAID10, RAID5, RAID6";
    cmd.Flags().Bool("background-init", 'b', false, "Background initialization", &st_.background);
    cmd.Flags().Bool("foreground-init", 'z', false, "Foreground initialization(Write Zeros)",
                     &st_.foreground);
    cmd.Flags().Bool("force-clean", 'f', false, "Ignore initialization(Danger)", &st_.force_clean);
    cmd.Flags().Bool("quiet", 'q', false, "Disable printing of dots", &st_.quiet);
  }

  cli::Completion Complete(run::Context& ctx, const cli::Args& args,
                           const std::string& word) override {
    return CompleteArgs(ctx.api(), args, word);
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    return CheckArgs(args, &st_);
  }

  Outcome Run(run::Context& ctx) override { return RunCreate(ctx, st_); }

 private:
  CreateDgState st_;
};

}  // namespace

std::unique_ptr<run::Action> NewCreateDriveGroup() { return std::make_unique<CreateDriveGroup>(); }

}  // namespace subcmd
