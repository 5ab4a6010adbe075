// list nvme_drive: the NVMe drives that could become physical drives.
#include <algorithm>

#include "common/trim.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvoutput/result.h"
#include "tvoutput/table.h"
#include "tvutils/numa.h"
#include "wording/size.h"

namespace subcmd {
namespace {

// One row of the listing. Capacity stays a number so that it is formatted only for the table,
// while Numa already holds the text to show. BuildRows fills the members by position, so their
// order matters.
struct NVMeDrive {
  std::string DevPath;
  std::string Model;
  std::string Serial;
  std::string NQN;
  int32_t Nsid = 0;
  uint64_t Capacity = 0;
  std::string Numa;
  std::string Address;

  static constexpr auto Fields() {
    using base::Field;
    // All eight members, the serial number included, with the capacity as a plain number.
    return std::tuple{
        Field("DevPath", &NVMeDrive::DevPath), Field("Model", &NVMeDrive::Model),
        Field("Serial", &NVMeDrive::Serial),   Field("NQN", &NVMeDrive::NQN),
        Field("Nsid", &NVMeDrive::Nsid),       Field("Capacity", &NVMeDrive::Capacity),
        Field("Numa", &NVMeDrive::Numa),       Field("Address", &NVMeDrive::Address)};
  }
  // No serial number; the capacity in decimal units.
  static constexpr auto Columns() {
    using base::Column;
    using T = NVMeDrive;
    return std::tuple{Column("Device Path", &T::DevPath),
                      Column("Model", &T::Model),
                      Column("NQN/WWID", &T::NQN),
                      Column("NSID", &T::Nsid),
                      Column(
                          "Capacity",
                          +[](const T& r) {
                            return wording::FormatSize(r.Capacity, wording::SizeUnits::kDecimal);
                          }),
                      Column("Numa Node", &T::Numa),
                      Column("Address", &T::Address)};
  }
};

// Any negative node means that drives of all nodes are listed.
struct NVMeDriveListOptions {
  int32_t NumaNode = -1;
};

// Filters, sorts and converts, in that order. Sorting pointers avoids moving rows of strings
// about, and the pointers last as long as the caller's reply.
std::vector<NVMeDrive> BuildRows(const tvapi::NVMeDriveListReply& reply, int32_t numa_node) {
  // The reply's drives are put in order of device path first, then copied once into rows.
  std::vector<const tvapi::NVMeDrive*> drives;
  // The size of the reply is the upper bound, reached when no drive is filtered out.
  drives.reserve(reply.nvme_drives_size());
  for (const auto& d : reply.nvme_drives()) {
    // A drive that is already bound cannot be made into a PD, so it is left out whatever the node
    // filter says.
    if (d.binded()) continue;
    if (numa_node >= 0 && d.numa_node() != numa_node) continue;
    drives.push_back(&d);
  }
  std::stable_sort(drives.begin(), drives.end(),
                   [](const tvapi::NVMeDrive* a, const tvapi::NVMeDrive* b) {
                     // Compares the paths as text, not by number: /dev/nvme10n1 comes before
                     // /dev/nvme2n1.
                     return a->dev_path() < b->dev_path();
                   });
  std::vector<NVMeDrive> rows;
  rows.reserve(drives.size());
  for (const tvapi::NVMeDrive* d : drives) {
    // Blanks at the end of the model, serial and NQN are cut off, which also keeps them from
    // widening the table.
    rows.push_back(NVMeDrive{d->dev_path(), common::TrimTrailingBlanks(d->model()),
                             common::TrimTrailingBlanks(d->serial()),
                             common::TrimTrailingBlanks(d->nqn()), d->nsid(), d->capacity(),
                             tvutils::NumaNodeStr(d->numa_node()), d->address()});
  }
  return rows;
}

// Reports an empty listing on the error stream, so the output stream holds only a table.
void PrintListNVMeDriveResult(cli::Command& cmd, const std::vector<NVMeDrive>& rows) {
  if (rows.empty()) {
    cmd.err() << "No NVMe drives can be listed\n";
    return;
  }
  // Cells are wrapped at the longest NQN: every NQN stays on one line.
  size_t limit = 0;
  // With NQNs of 40 and 68 characters the limit is 68. The length is taken from the trimmed text,
  // the same that the cell shows.
  for (const auto& r : rows) limit = std::max(limit, r.NQN.size());
  tvoutput::PrintTable(rows, limit, false, cmd.out());
}

class ListNVMeDrive : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "nvme_drive";
    cmd.aliases = {"nd"};
    cmd.short_help = "List NVMe drives";
    cmd.long_help = "List NVMe drives";
    cmd.example =
        "  # List all NVMe drives that can be created as PD.\n    tolvactl list nvme_drive";
    cmd.Flags().Int32("numa-node", 'n', -1, "Filter by numa node", &opts_.NumaNode);
  }

  base::MaybeError Check(run::Context&, const cli::Args& args) override {
    if (!args.empty()) {
      return tvoutput::SyntaxError("Requires no argument");
    }
    return std::nullopt;
  }

  // The request carries no filter; the node option is applied to the reply in BuildRows. The rows
  // hold copies of the texts, so the reply may go out of scope on return.
  Outcome Run(run::Context& ctx) override {
    tvapi::NVMeDriveListReply reply;
    if (auto err =
            ctx.api().Call(&tvapi::Api::NVMeDriveList, tvapi::NVMeDriveListRequest(), &reply)) {
      return err;
    }
    return Outcome::Of(std::nullopt, BuildRows(reply, opts_.NumaNode), PrintListNVMeDriveResult);
  }

 private:
  NVMeDriveListOptions opts_;
};

}  // namespace

std::unique_ptr<run::Action> NewListNVMeDrive() { return std::make_unique<ListNVMeDrive>(); }

}  // namespace subcmd
