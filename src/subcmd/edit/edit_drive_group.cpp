// edit drive_group: changes one setting of a daemon drive group.
#include <variant>

#include "cli/numparse.h"
#include "common/args.h"
#include "common/attr.h"
#include "subcmd/edit/edit_nouns.h"
#include "tvapi/client.h"
#include "tvapi/ids.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

// The settings the daemon lets an operator change, with their accepted values.
const common::AttrTable& DriveGroupAttrs() {
  static const common::AttrTable table = {
      {"rebuild_speed", {"low", "normal", "high"}},
      {"locating", {"start", "stop"}},
      {"rescue_mode", {"on"}},
      {"marker", {"forced_online"}},
  };
  return table;
}

struct EditDgState {
  int32_t dg_id = 0;
};

cli::MaybeError CheckArgs(cli::Command& cmd, const cli::Args& args, EditDgState* st) {
  auto fail = [&cmd](cli::Error e) { return tvoutput::OutputCommandResult(cmd, e); };
  if (auto msg = common::ExactArgs(args, 3); !msg.empty())
    return fail(tvoutput::SyntaxError("%s", msg));
  auto parsed = cli::ParseInt(args[0], 10, 32);
  if (const auto* e = std::get_if<cli::NumError>(&parsed))
    return fail(tvoutput::SyntaxError("Specified DG ID incorrect format: %s", e->text));
  st->dg_id = static_cast<int32_t>(std::get<int64_t>(parsed));
  if (auto msg = common::CheckValidAttr(DriveGroupAttrs(), {args[1], args[2]}); !msg.empty())
    return fail(tvoutput::SyntaxError("%s", msg));
  return std::nullopt;
}

cli::MaybeError RunEdit(cli::Command& cmd, const cli::Args& args, const EditDgState& st) {
  tvapi::DriveGroupEditRequest req;
  req.set_dg_id(st.dg_id);
  req.set_attr(args[1]);
  req.set_val(args[2]);
  tvapi::DriveGroupEditReply reply;
  return tvoutput::OutputCommandResult(
      cmd, tvapi::Call(&tvapi::TolvaAPI::Stub::DriveGroupEdit, req, &reply));
}

cli::Completion Complete(const cli::Args& args, const std::string& to_complete) {
  if (args.empty()) {
    return {common::GetAllMatchedPrefix(tvapi::GetExistDGIDs(), to_complete), cli::kCompNoFileComp};
  }
  return common::CompleteValidAttr(DriveGroupAttrs(), cli::Args(args.begin() + 1, args.end()),
                                   to_complete);
}

}  // namespace

std::unique_ptr<cli::Command> NewEditDriveGroupCmd() {
  auto st = std::make_shared<EditDgState>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "drive_group <DG_ID> <Attribute> <Value>";
  cmd->aliases = {"dg"};
  cmd->short_help = "Edit drive group setting";
  cmd->long_help = "Edit drive group setting";
  cmd->example =
      "  # Adjust DG0 rebuild speed to high\n"
      "    tolvactl edit dg 0 rebuild_speed high" +
      common::GenerateValidAttrStr(DriveGroupAttrs());
  cmd->valid_args_function = [](cli::Command&, const cli::Args& args,
                                const std::string& to_complete) {
    return Complete(args, to_complete);
  };
  cmd->pre_run = [st](cli::Command& self, const cli::Args& args) {
    return CheckArgs(self, args, st.get());
  };
  cmd->run = [st](cli::Command& self, const cli::Args& args) { return RunEdit(self, args, *st); };
  return cmd;
}

}  // namespace subcmd
