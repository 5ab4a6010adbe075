// create physical_drive: hands devices, named by NQN, UUID or device path, to the daemon as PDs.
#include <array>
#include <string_view>

#include "common/args.h"
#include "common/range_id.h"
#include "common/trim.h"
#include "os/host_fs.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvapi/ids.h"
#include "tvoutput/progress_dots.h"
#include "tvoutput/result.h"
#include "wording/size.h"

namespace subcmd {
namespace {

constexpr const char* kExampleNQN = "nqn.2022-06.com.vantorix.example:nvm-subsys-sn-0001";
// The backslashes are doubled for the C++ literal; at run time the text begins with \\?\scsi#disk.
constexpr const char* kExampleWinPath =
    "\\\\?\\scsi#disk&ven_nvme&prod_product#1&12345678&1&123456#{53f56307-b6bf-11d0-94f2-"
    "00a0c91efb8b}";
// Prefixes a device argument may begin with, in the order they are tried.
constexpr std::array<std::string_view, 5> kDevicePrefixes = {"/dev/nvme", "/dev/sd", "nqn.",
                                                             "uuid.", "\\\\?\\scsi#disk&ven_nvme"};
// 100 MiB, or 104857600 bytes. A size of exactly this many bytes is accepted.
constexpr uint64_t kMinRestrictedSize = 100ull * 1024 * 1024;
// Upper bound for the numbers in a /dev/nvme range; the lower bound passed with it is 0.
constexpr uint32_t kMaxDeviceNumber = 127;

// One device's outcome. A nonzero ErrorCode marks a failure, and the printer then ignores PdId and
// Guid.
struct PhysicalDriveCreateResult {
  std::string RequestedDevice;
  std::string Guid;  // not part of the document
  int32_t ErrorCode = 0;
  std::string ErrorMessage;
  int32_t PdId = 0;

  // Guid is left out on purpose: only the text printer uses it, so it does not appear in the
  // structured result.
  static constexpr auto Fields() {
    using base::Field;
    using T = PhysicalDriveCreateResult;
    return std::tuple{Field("RequestedDevice", &T::RequestedDevice),
                      Field("ErrorCode", &T::ErrorCode), Field("ErrorMessage", &T::ErrorMessage),
                      Field("PdId", &T::PdId)};
  }
};

// What the check step hands to the run step.
struct CreatePdState {
  std::vector<std::string> devices;
  // Runs parallel to devices, with one entry for each expanded device name.
  std::vector<int32_t> pd_ids;
  bool dblfwd = false;
  bool quiet = false;
  std::string size_text;
  uint64_t size = 0;
};

// rfind with position 0 can match only at the start, which makes it a prefix test that does not
// scan the rest of the string.
bool IsLocalDevicePath(const std::string& dev) {
  return dev.rfind("/dev/nvme", 0) == 0 || dev.rfind("/dev/sd", 0) == 0;
}

// Turns arguments into the final device list. Count, UTF-8 and prefix checks cover all arguments
// before any range is expanded or the host's file system is looked at, so malformed input fails
// first.
base::MaybeError CheckDevices(const cli::Args& args, CreatePdState* st) {
  if (auto msg = common::MinArgs(args, 1); !msg.empty()) return tvoutput::SyntaxError("%s", msg);
  if (auto msg = common::CheckUTF8Args(args); !msg.empty()) {
    return tvoutput::SyntaxError("%s", msg);
  }
  if (auto msg = common::CheckValidPrefix(kDevicePrefixes, args); !msg.empty()) {
    return tvoutput::SyntaxError("%s", msg);
  }
  st->size = 0;
  // Without the flag the size stays 0. Given text must parse and reach the minimum, so an explicit
  // zero is refused rather than treated as if the flag were absent.
  if (!st->size_text.empty()) {
    auto size = wording::ParseSize(st->size_text);
    if (!size.ok() || size.value < kMinRestrictedSize) {
      return tvoutput::SyntaxError("Size is not valid");
    }
    st->size = size.value;
  }
  st->devices.clear();
  for (const auto& arg : args) {
    // One argument can expand to several names, so the device list may be longer than the argument
    // list.
    auto names = common::ExpandRangeArg({"/dev/nvme"}, arg, 0, kMaxDeviceNumber);
    if (!names.ok()) return tvoutput::SyntaxError("%s", names.error->message());
    for (const auto& dev : names.value) {
      // A local path must match exactly one entry on this host; zero matches and two matches are
      // both refused. NQNs, UUIDs and Windows paths skip this test and go to the daemon as typed.
      if (IsLocalDevicePath(dev) && os::RootedFs::Host().CountGlobMatches(dev) != 1) {
        return tvoutput::GeneralError("Device does not exist: %s", dev);
      }
      st->devices.push_back(dev);
    }
  }
  // Sized after expansion so that both lists stay the same length: three expanded names give -1,
  // -1, -1, even if they came from one argument.
  st->pd_ids.assign(st->devices.size(), -1);
  return std::nullopt;
}

// Prints one verdict per device in the order of the reply, so a failure in the middle does not
// hide the successes after it.
void PrintPhysicalDriveCreateResult(cli::Command& cmd,
                                    const std::vector<PhysicalDriveCreateResult>& results) {
  for (const auto& r : results) {
    if (r.ErrorCode != 0) {
      tvoutput::PrintCommandResult(
          cmd, base::Error::Status(static_cast<uint32_t>(r.ErrorCode), r.ErrorMessage), "%s",
          r.RequestedDevice);
      continue;
    }
    // Avoids showing the same name twice. A device requested by its GUID prints as "PD0 (guid)",
    // while one requested as /dev/nvme0 prints as "PD0 (/dev/nvme0: guid)".
    std::string label = r.RequestedDevice == r.Guid
                            ? r.Guid
                            : tvoutput::Sprintf("%s: %s", r.RequestedDevice, r.Guid);
    tvoutput::PrintCommandResult(cmd, std::nullopt, "PD%d (%s)", r.PdId, label);
  }
}

// Failures come at two levels: a failed call ends the command without results, while a refused
// device is recorded in its own row and the other rows are kept.
Outcome RunCreate(run::Context& ctx, const CreatePdState& st) {
  cli::Command& cmd = ctx.cmd();
  tvapi::PhysicalDriveCreateRequest req;
  for (const auto& d : st.devices) req.add_nvme_devs(d);
  req.set_door_bell_forward(st.dblfwd);
  req.set_replace(false);
  for (int32_t id : st.pd_ids) req.add_pd_ids(id);
  req.set_restricted_size(st.size);

  tvapi::PhysicalDriveCreateReply reply;
  base::MaybeError call_err;
  {
    tvoutput::ProgressDots dots(cmd.out(), st.quiet);
    call_err = ctx.api().Call(&tvapi::Api::PhysicalDriveCreate, req, &reply);
    dots.Stop();
  }
  if (call_err) return call_err;

  std::vector<PhysicalDriveCreateResult> results;
  base::MaybeError outcome;
  for (const auto& pd : reply.pds()) {
    results.push_back(PhysicalDriveCreateResult{pd.reqname(), pd.guid(), pd.code(),
                                                pd.error_message(), pd.pd_id()});
    // One bad device is enough to mark the whole command as partly failed. The loop goes on, so
    // every device in the reply still gets its row.
    if (pd.code() != 0) outcome = tvoutput::CommandPartialError("Failed to create some PD(s)");
  }
  return Outcome::Of(outcome, results, PrintPhysicalDriveCreateResult);
}

// Flags and checked arguments meet in st_: Define registers pointers into it, Check completes it
// and Run sends it.
class CreatePhysicalDrive : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "physical_drive <nqn or devpath>...";
    cmd.aliases = {"pd"};
    cmd.short_help = "Create a physical drive";
    cmd.long_help = "Create a physical drive.";
    cmd.example = std::string("  # Create a PD by nqn\n    tolvactl create physical_drive ") +
                  kExampleNQN +
                  "\n\n  # Create a PD by device path\n    tolvactl create physical_drive " +
                  kExampleWinPath +
                  "\n\n  # Create two PDs by nqn and device path\n    tolvactl create "
                  "physical_drive " +
                  kExampleNQN + " " + kExampleWinPath + "\n";
    cmd.Flags().Bool("dblfwd", 'f', false, "Door Bell Forwarding", &st_.dblfwd);
    cmd.Flags().Bool("quiet", 'q', false, "Disable printing of dots", &st_.quiet);
    // Stored as text because CheckDevices has to parse the unit and apply the minimum.
    cmd.Flags()
        .String("size", 's', "", "specify restricted size for pd", &st_.size_text)
        .set_hidden(true);
  }

  cli::Completion Complete(run::Context& ctx, const cli::Args& args,
                           const std::string& word) override {
    // Leaves out devices already typed, so repeated completion walks through the remaining ones.
    auto left = common::RemoveExistArgs(tvapi::GetAvailableNVMes(ctx.api()), args);
    // Decided on the devices left before prefix filtering: none or one gives kCompNoSpace, two or
    // more give kCompNoFileComp.
    int directive = left.size() < 2 ? cli::kCompNoSpace : cli::kCompNoFileComp;
    return cli::Completion{common::GetAllMatchedPrefix(left, word), directive};
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    return CheckDevices(args, &st_);
  }

  Outcome Run(run::Context& ctx) override { return RunCreate(ctx, st_); }

 private:
  CreatePdState st_;
};

}  // namespace

std::unique_ptr<run::Action> NewCreatePhysicalDrive() {
  return std::make_unique<CreatePhysicalDrive>();
}

}  // namespace subcmd
