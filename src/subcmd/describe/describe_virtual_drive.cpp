// describe virtual_drive: one virtual drive with the NVMe-oF targets it is exported on; VDs of
// imported MD drive groups from the MD configuration file and their arrays.
#include <cstdio>
#include <variant>

#include "cli/numparse.h"
#include "common/args.h"
#include "mdutil/md_config.h"
#include "mdutil/md_inspect.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/id_space.h"
#include "tvapi/ids.h"
#include "tvoutput/result.h"
#include "tvoutput/table.h"
#include "wording/size.h"
#include "wording/state.h"

namespace subcmd {
namespace {

// One row of the targets table and one element of `Exported`. FromReply fills it by position, and
// five of the six members are strings, so two of them swapped here would still compile and show
// values under the wrong heading.
struct VirtualDriveExportedTarget {
  int32_t Port = 0;
  std::string TransType;
  std::string Address;
  std::string Interface;
  std::string AddrFamily;
  std::string ServiceId;

  static constexpr auto Fields() {
    using base::Field;
    using T = VirtualDriveExportedTarget;
    // JSON keys, then the headers of the targets table.
    return std::tuple{Field("Port", &T::Port, "Port"),
                      Field("TransportType", &T::TransType, "Transport Type"),
                      Field("Address", &T::Address, "Address"),
                      Field("Interface", &T::Interface, "Interface"),
                      Field("AddressFamily", &T::AddrFamily, "Address Family"),
                      Field("ServiceId", &T::ServiceId, "Service Id")};
  }
};

// Both sources, the daemon's reply and the MD configuration, are brought into this one shape, so
// the print function need not know where a VD came from.
struct VirtualDriveDescribeResult {
  int32_t VdId = 0;
  int32_t DgId = 0;
  std::string Model;
  std::string NQN;
  std::string DevicePath;
  // Both paths pass this to the same size formatter, so they must agree on the unit: the daemon
  // path converts from blocks first, while the MD path copies the capacity unscaled.
  uint64_t Size = 0;
  std::string State;
  std::string Description;
  std::vector<VirtualDriveExportedTarget> Exported;

  static constexpr auto Fields() {
    using base::Field;
    using T = VirtualDriveDescribeResult;
    // No headers here, unlike the targets: the text form of this record is written line by line,
    // not through PrintTable.
    return std::tuple{Field("VdId", &T::VdId),
                      Field("DgId", &T::DgId),
                      Field("Model", &T::Model),
                      Field("NQN", &T::NQN),
                      Field("DevicePath", &T::DevicePath),
                      Field("Size", &T::Size),
                      Field("State", &T::State),
                      Field("Description", &T::Description),
                      Field("Exported", &T::Exported)};
  }
};

// The command line gives the DG first and the VD second, the reverse of the member order, so
// CheckArgs assigns by name.
struct VirtualDriveDescribeOptions {
  int32_t VdId = 0;
  int32_t DgId = 0;
};

// Both numbers are parsed before either is stored, so a refused command line leaves `opts`
// untouched. For `vd 0 1` it stores DgId 0 and VdId 1. Whether the drives exist is left to the run
// step.
base::MaybeError CheckArgs(const cli::Args& args, VirtualDriveDescribeOptions* opts) {
  if (auto msg = common::ExactArgs(args, 2); !msg.empty()) {
    return tvoutput::SyntaxError("%s", msg);
  }
  // The 32-bit limit given to the parser is what lets the int64_t result be cast to int32_t
  // further down.
  auto dg = cli::ParseInt(args[0], 10, 32);
  if (auto* e = std::get_if<cli::NumError>(&dg)) {
    return tvoutput::SyntaxError("Specified DG ID incorrect format: %s", e->text);
  }
  auto vd = cli::ParseInt(args[1], 10, 32);
  if (auto* e = std::get_if<cli::NumError>(&vd)) {
    return tvoutput::SyntaxError("Specified VD ID incorrect format: %s", e->text);
  }
  opts->DgId = static_cast<int32_t>(std::get<int64_t>(dg));
  opts->VdId = static_cast<int32_t>(std::get<int64_t>(vd));
  return std::nullopt;
}

// Protobuf getters return defaults for unset fields, so an empty record gives zero IDs, empty
// strings, size 0 and no targets rather than a failure.
VirtualDriveDescribeResult FromReply(const tvapi::VirtualDriveInfo& vd) {
  VirtualDriveDescribeResult r;
  r.VdId = vd.vd_id();
  r.DgId = vd.dg_id();
  r.Model = vd.model();
  r.NQN = vd.nqn();
  r.DevicePath = vd.dev_path();
  // The daemon counts blocks; the result holds bytes.
  r.Size = vd.block_num() * tvapi::kBlockBytes;
  r.State = wording::VDStateWord(vd.state());
  r.Description = vd.description();
  for (const auto& t : vd.exported_targets()) {
    // Address and interface both come from the nested `iface_ip` message; the order must match the
    // members of the struct.
    r.Exported.push_back(VirtualDriveExportedTarget{t.port_id(), t.trans_type(), t.iface_ip().ip(),
                                                    t.iface_ip().interface(), t.addr_fam(),
                                                    t.srvc_id()});
  }
  return r;
}

// Labels are padded to 20 characters so the values line up: "DG ID:" has 6 and gets 14 blanks. An
// empty value still prints its label.
void PrintVirtualDriveDescribeResult(cli::Command& cmd, const VirtualDriveDescribeResult& r) {
  std::ostream& out = cmd.out();
  out << tvoutput::Sprintf("%-20s%d\n", "DG ID:", r.DgId);
  out << tvoutput::Sprintf("%-20s%d\n", "VD ID:", r.VdId);
  out << tvoutput::Sprintf("%-20s%s\n", "Model:", r.Model);
  out << tvoutput::Sprintf("%-20s%s\n", "NQN:", r.NQN);
  out << tvoutput::Sprintf("%-20s%s\n", "DevicePath:", r.DevicePath);
  out << tvoutput::Sprintf("%-20s%s\n", "Size:", wording::FormatDescribeSize(r.Size));
  out << tvoutput::Sprintf("%-20s%s\n", "State:", r.State);
  out << tvoutput::Sprintf("%-20s%s\n", "Description:", r.Description);
  // Without targets, "[]" stands on the label's own line and no table is printed.
  if (r.Exported.empty()) {
    out << tvoutput::Sprintf("%-20s%s\n", "Exported:", "[]");
    return;
  }
  out << tvoutput::Sprintf("%-20s\n", "Exported:");
  tvoutput::PrintTable(r.Exported, 0, false, out);
}

// A VD of an imported MD drive group, from the record and its array.
Outcome DescribeMDVirtualDrive(const VirtualDriveDescribeOptions& o) {
  // Held until the result is reported.
  auto md = std::make_shared<mdutil::MDConfigReading>(mdutil::ReadMDConfig());
  // Points into the configuration held by `md`, so it must not outlive it.
  const tvapi::MDDriveGroup* group = nullptr;
  // A failed read leaves `group` null and so gets the same answer as a DG that is not in the map.
  if (md->config.ok()) {
    auto it = md->config.value.dg_map().find(static_cast<uint32_t>(o.DgId));
    if (it != md->config.value.dg_map().end()) group = &it->second;
  }
  // Hold is applied on every return of this function, errors included, so the reading lives as
  // long as the outcome does.
  if (!group) return Outcome(tvoutput::NonExistError("DG%d does not exist", o.DgId)).Hold(md);
  auto it = group->vds().find(o.VdId);
  if (it == group->vds().end()) {
    return Outcome(tvoutput::NonExistError("VD%d does not exist", o.VdId)).Hold(md);
  }
  const tvapi::MDVirtualDrive& vd = it->second;
  // Description and Exported are not set on this path, so the text output ends with a blank
  // description and "[]".
  VirtualDriveDescribeResult r;
  r.VdId = vd.id();
  r.DgId = vd.dg_id();
  r.Model = mdutil::kMDVDModel;
  // The NQN, the device path and the state are all looked up by the array's UUID, not by the VD
  // ID.
  r.NQN = mdutil::MDVDNQN(vd.md_uuid());
  r.DevicePath = mdutil::GetMDVDDevicePath(vd.md_uuid());
  r.Size = vd.capacity();
  r.State = mdutil::GetMDVDState(vd.md_uuid());
  return Outcome::Of(std::nullopt, r, PrintVirtualDriveDescribeResult).Hold(md);
}

// The DG ID alone picks the source: from kFirstMDDgId upwards the MD configuration answers and no
// request goes to the daemon; below it the daemon is asked.
Outcome RunDescribe(tvapi::Client& api, const VirtualDriveDescribeOptions& o) {
  if (o.DgId >= tvapi::kFirstMDDgId) return DescribeMDVirtualDrive(o);
  tvapi::VirtualDriveDescribeRequest req;
  req.set_vd_id(o.VdId);
  req.set_dg_id(o.DgId);
  tvapi::VirtualDriveDescribeReply reply;
  if (auto err = api.Call(&tvapi::Api::VirtualDriveDescribe, req, &reply)) {
    return err;
  }
  // A reply without its record reads as an empty record.
  return Outcome::Of(std::nullopt, FromReply(reply.virtual_drive()),
                     PrintVirtualDriveDescribeResult);
}

// Candidates: the existing DGs, then the VDs of the typed DG; nothing after that.
cli::Completion CompleteDescribe(tvapi::Client& api, const cli::Args& args,
                                 const std::string& to_complete) {
  // `args` holds the finished words before the one being typed, so an empty list means the DG ID
  // is being typed.
  if (args.empty()) {
    return {common::GetAllMatchedPrefix(tvapi::GetExistDGIDs(api), to_complete),
            cli::kCompNoFileComp};
  }
  // Parsed as unsigned, unlike in CheckArgs, so a DG word such as "-1" or "x" yields no
  // candidates.
  auto dg = cli::ParseUint(args[0], 10, 32);
  // This test also guards the std::get below, which would throw if the parse had failed.
  if (args.size() > 1 || !std::holds_alternative<uint64_t>(dg)) return {{}, cli::kCompNoFileComp};
  auto vd_ids = tvapi::GetExistVDIDs(api, static_cast<uint32_t>(std::get<uint64_t>(dg)));
  return {common::GetAllMatchedPrefix(vd_ids, to_complete), cli::kCompNoFileComp};
}

// Check must run before Run: it stores the parsed IDs in `opts_`, and Run reads nothing else of
// the command line. Without it, Run would ask for VD 0 of DG 0.
class DescribeVirtualDrive : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "virtual_drive <DG_ID> <VD_ID>";
    cmd.aliases = {"vd"};
    cmd.short_help = "Describe virtual drive information";
    cmd.long_help = "Describe virtual drive information";
    cmd.example = "\n  # Describe VD1 from DG0\n    tolvactl describe vd 0 1";
  }

  cli::Completion Complete(run::Context& ctx, const cli::Args& args,
                           const std::string& to_complete) override {
    return CompleteDescribe(ctx.api(), args, to_complete);
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    return CheckArgs(args, &opts_);
  }
  Outcome Run(run::Context& ctx) override { return RunDescribe(ctx.api(), opts_); }

 private:
  VirtualDriveDescribeOptions opts_;
};

}  // namespace

// The class has internal linkage, so other files obtain the action through this function.
std::unique_ptr<run::Action> NewDescribeVirtualDrive() {
  return std::make_unique<DescribeVirtualDrive>();
}

}  // namespace subcmd
