// update mount_dependency: binds the systemd mount units of file systems on the product's virtual
// drives to the product's service through drop-ins, and removes the drop-ins of mount points that
// no longer qualify.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mount/dev_name.h"
#include "mount/fstab.h"
#include "mount/mount_dropin.h"
#include "os/host_fs.h"
#include "os/run.h"
#include "subcmd/nouns.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

// A mount point and why its drop-in could not be written or removed (nothing on success).
struct MountPointOutcome {
  std::string mount_point;
  base::MaybeError error;
};

struct UpdateMountDependencyResult {
  // Mount points, in fstab order, whose drop-ins are in place (null when none).
  std::optional<std::vector<std::string>> DependedMountPoints;
  // Mount points whose drop-ins were removed, in the order found (null when none).
  std::optional<std::vector<std::string>> RemovedDependencies;
  // Every mount point handled, failed ones too, for the item lines; not part of the document.
  std::vector<MountPointOutcome> added;
  std::vector<MountPointOutcome> removed;

  static constexpr auto Fields() {
    using base::Field;
    using T = UpdateMountDependencyResult;
    return std::tuple{Field("DependedMountPoints", &T::DependedMountPoints),
                      Field("RemovedDependencies", &T::RemovedDependencies)};
  }
};

struct MountDependencyState {
  std::vector<std::string> depended;  // mount points found to need the dependency
};

bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The mount points of the fstab entries whose device is a virtual drive of the product, directly
// or behind a device-mapper stripe cache, in file order; an entry whose device cannot be resolved
// is left out.
base::Result<std::vector<std::string>> FindDependedMountPoints(const os::RootedFs& fs) {
  auto entries = mount::ReadFstab(fs);
  if (!entries.ok()) return *entries.error;
  std::vector<std::string> depended;
  for (const mount::FstabEntry& e : entries.value) {
    auto name = mount::GetFSTABDevName(fs, e.Device);
    if (!name.ok()) continue;
    std::string dev = name.value;
    if (StartsWith(dev, "dm")) dev = mount::GetStripecacheBackendDev(fs, dev);
    if (StartsWith(dev, "tvd")) depended.push_back(e.File);
  }
  return depended;
}

base::MaybeError CheckArgs(const cli::Args& args, MountDependencyState* st) {
  if (!args.empty()) {
    return tvoutput::SyntaxError("Requires no argument");
  }
  auto found = FindDependedMountPoints(os::RootedFs::Host());
  if (!found.ok()) return found.error;
  st->depended = std::move(found.value);
  return std::nullopt;
}

void PrintUpdateMountDependency(cli::Command& cmd, const UpdateMountDependencyResult& r) {
  for (const auto& o : r.added) {
    tvoutput::PrintCommandResult(cmd, o.error, "Added mount point: %s", o.mount_point);
  }
  for (const auto& o : r.removed) {
    tvoutput::PrintCommandResult(cmd, o.error, "Removed mount point: %s", o.mount_point);
  }
}

// The successful mount points of `outcomes`, or null when there are none.
std::optional<std::vector<std::string>> Succeeded(const std::vector<MountPointOutcome>& outcomes) {
  std::vector<std::string> out;
  for (const auto& o : outcomes) {
    if (!o.error) out.push_back(o.mount_point);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool AnyFailed(const std::vector<MountPointOutcome>& outcomes) {
  for (const auto& o : outcomes) {
    if (o.error) return true;
  }
  return false;
}

Outcome RunUpdate(const MountDependencyState& st) {
  const os::RootedFs fs = os::RootedFs::Host();
  UpdateMountDependencyResult result;

  // Mount units are compared by name: two spellings of one mount point ("/mnt/data/") name the
  // same unit and so the same drop-in.
  std::vector<base::Result<std::string>> units;
  std::set<std::string> wanted;
  for (const std::string& mp : st.depended) {
    units.push_back(mount::MountUnitOfFstabMountPoint(mp));
    if (units.back().ok()) wanted.insert(units.back().value);
  }

  for (const std::string& unit : mount::ListOwnMountDropIns(fs)) {
    if (wanted.count(unit)) continue;
    result.removed.push_back({mount::MountPointOfUnit(unit), mount::RemoveMountDropIn(fs, unit)});
  }
  for (size_t i = 0; i < st.depended.size(); ++i) {
    base::MaybeError err =
        units[i].ok() ? mount::WriteMountDropIn(fs, units[i].value) : units[i].error;
    result.added.push_back({st.depended[i], err});
  }
  result.DependedMountPoints = Succeeded(result.added);
  result.RemovedDependencies = Succeeded(result.removed);

  // A failed reload is the command's error; otherwise a drop-in left unwritten or unremoved
  // fails the command as a partial failure.
  base::MaybeError outcome;
  os::ProgramOutput output;
  if (auto err = os::RunProgram({"systemctl", "daemon-reload"}, true, &output)) {
    outcome = base::Error::Plain(err->message());
  } else if (AnyFailed(result.added) || AnyFailed(result.removed)) {
    outcome = tvoutput::CommandPartialError("Failed to update some mount dependencies.");
  }
  return Outcome::Of(outcome, result, PrintUpdateMountDependency);
}

class UpdateMountDependency : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "mount_dependency";
    cmd.short_help = "Update mount dependency systemd config files";
    cmd.long_help = "Update mount dependency systemd config files";
    cmd.example = "  # Update systemd mount point dependency\n    tolvactl update mount_dependency";
    cmd.valid_args_function = [](cli::Command&, const cli::Args&, const std::string&) {
      return cli::Completion{{}, cli::kCompNoFileComp};
    };
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    return CheckArgs(args, &st_);
  }

  Outcome Run(run::Context&) override { return RunUpdate(st_); }

 private:
  MountDependencyState st_;
};

}  // namespace

std::unique_ptr<run::Action> NewUpdateMountDependency() {
  return std::make_unique<UpdateMountDependency>();
}

}  // namespace subcmd
