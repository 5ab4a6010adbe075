// edit drive_group: changes one setting of a daemon drive group.
#include <variant>

#include "cli/numparse.h"
#include "common/args.h"
#include "common/attr.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/ids.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

// The settings the daemon lets an operator change, with their accepted values.
const common::AttrTable& DriveGroupAttrs() {
  // Built once, on the first call, and then shared by the argument check, the completion and the
  // help text, so a value added here reaches all three.
  static const common::AttrTable table = {
      {"rebuild_speed", {"low", "normal", "high"}},
      {"locating", {"start", "stop"}},
      {"rescue_mode", {"on"}},
      {"marker", {"forced_online"}},
  };
  return table;
}

// Carries the checked arguments from Check to Run.
struct EditDgState {
  int32_t dg_id = 0;
  std::string attr, value;
};

// The ID is stored before the attribute is checked, so after a refused attribute `st` may hold the
// new ID beside its earlier attribute and value.
base::MaybeError CheckArgs(const cli::Args& args, EditDgState* st) {
  if (auto msg = common::ExactArgs(args, 3); !msg.empty()) return tvoutput::SyntaxError("%s", msg);
  auto parsed = cli::ParseInt(args[0], 10, 32);
  if (const auto* e = std::get_if<cli::NumError>(&parsed))
    return tvoutput::SyntaxError("Specified DG ID incorrect format: %s", e->text);
  st->dg_id = static_cast<int32_t>(std::get<int64_t>(parsed));
  // Attribute and value are checked as a pair, since each attribute has its own words: "high"
  // belongs to rebuild_speed, not to locating.
  if (auto msg = common::CheckValidAttr(DriveGroupAttrs(), {args[1], args[2]}); !msg.empty())
    return tvoutput::SyntaxError("%s", msg);
  st->attr = args[1];
  st->value = args[2];
  return std::nullopt;
}

// Sends the words as typed. The reply is not read; the outcome is just whether the call returned
// an error, and a DG ID that does not exist is left for the daemon to answer.
Outcome RunEdit(tvapi::Client& api, const EditDgState& st) {
  tvapi::DriveGroupEditRequest req;
  req.set_dg_id(st.dg_id);
  req.set_attr(st.attr);
  req.set_val(st.value);
  tvapi::DriveGroupEditReply reply;
  return api.Call(&tvapi::Api::DriveGroupEdit, req, &reply);
}

cli::Completion CompleteArgs(tvapi::Client& api, const cli::Args& args,
                             const std::string& to_complete) {
  if (args.empty()) {
    return {common::GetAllMatchedPrefix(tvapi::GetExistDGIDs(api), to_complete),
            cli::kCompNoFileComp};
  }
  // Drops the DG ID so that the table sees the attribute first: `0 rebuild_speed` is passed on as
  // `rebuild_speed`. The list is not empty here, so begin() + 1 is valid.
  return common::CompleteValidAttr(DriveGroupAttrs(), cli::Args(args.begin() + 1, args.end()),
                                   to_complete);
}

class EditDriveGroup : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "drive_group <DG_ID> <Attribute> <Value>";
    cmd.aliases = {"dg"};
    cmd.short_help = "Edit drive group setting";
    cmd.long_help = "Edit drive group setting";
    // The list of accepted values is generated from the table, so it needs no edit when the table
    // changes.
    cmd.example =
        "  # Adjust DG0 rebuild speed to high\n"
        "    tolvactl edit dg 0 rebuild_speed high" +
        common::GenerateValidAttrStr(DriveGroupAttrs());
  }

  cli::Completion Complete(run::Context& ctx, const cli::Args& args,
                           const std::string& word) override {
    return CompleteArgs(ctx.api(), args, word);
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    return CheckArgs(args, &st_);
  }
  Outcome Run(run::Context& ctx) override { return RunEdit(ctx.api(), st_); }

 private:
  EditDgState st_;
};

}  // namespace

std::unique_ptr<run::Action> NewEditDriveGroup() { return std::make_unique<EditDriveGroup>(); }

}  // namespace subcmd
