// restore config: rebuilds the daemon's configuration file from the copies of it that the daemon
// keeps on its drives, read straight from the raw drives while the daemon is stopped.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "common/time_text.h"
#include "confrecord/config_record.h"
#include "os/host_fs.h"
#include "os/paths.h"
#include "rawdisk/rawdisk.h"
#include "subcmd/nouns.h"
#include "tolvaapi.pb.h"
#include "tvoutput/result.h"
#include "tvutils/check.h"

namespace subcmd {
namespace {

constexpr char kConfName[] = "tolva.conf";
constexpr mode_t kConfMode = 0644;
// A configuration that holds SED keys is readable by its owner only.
constexpr mode_t kConfModeWithKeys = 0600;
// Input lines longer than this are read to their end but only this much is kept.
constexpr size_t kMaxInputLine = 4096;

// One valid record found on a drive.
struct TolvaConfigInfo {
  std::string Devpath;
  int64_t Timestamp = 0;
  std::string Uuid;
  std::shared_ptr<tvapi::TolvaConfig> Config;
};

struct RestoreConfigState {
  bool auto_select = false;
  std::vector<std::string> drives;
};

std::string ConfPath() { return os::ProductPath(std::string("/conf/") + kConfName); }

// Reads the record of drive `name`; on any failure writes its "Skip" line and returns nothing.
std::optional<TolvaConfigInfo> ScanDrive(cli::Command& cmd, const std::string& name) {
  std::ostream& err = cmd.err();
  auto skip = [&](const std::string& why) -> std::optional<TolvaConfigInfo> {
    err << "Skip " << name << ": " << why << "\n";
    return std::nullopt;
  };
  auto drive = rawdisk::OpenDrive(name);
  if (!drive.ok()) return skip("CreateFile() failed: " + drive.error->message());
  auto size = rawdisk::QueryDiskSizeByHandle(drive.value);
  if (!size.ok()) return skip("QueryDiskSizeByHandle() failed: " + size.error->message());
  if (size.value.block_len == 0)
    return skip("QueryDiskSizeByHandle() reported a block length of 0");
  const uint64_t offset = confrecord::RecordOffset(size.value.blocks, size.value.block_len);
  if (auto e = rawdisk::SeekFile(drive.value, offset))
    return skip("SeekFile() failed: " + e->message());
  auto head = rawdisk::ReadFile(drive.value, confrecord::kHeaderSize);
  if (!head.ok()) return skip("ReadFile() failed: " + head.error->message());

  const confrecord::HeaderResult h = confrecord::DecodeHeader(head.value);
  if (h.status == confrecord::HeaderStatus::kNoMagic) return skip("no config found");
  if (h.status == confrecord::HeaderStatus::kHeaderCrc) {
    return skip(
        tvoutput::Sprintf("header CRC mismatch (%d != %d)", h.computed_crc, h.header.header_crc));
  }
  const std::optional<uint32_t> area_len = confrecord::AreaLength(h.header.conf_size);
  if (!area_len) {
    return skip(
        tvoutput::Sprintf("ReadFile() failed: config size %d is too large", h.header.conf_size));
  }
  auto area = rawdisk::ReadFile(drive.value, *area_len);
  if (!area.ok()) return skip("ReadFile() failed: " + area.error->message());

  auto config = std::make_shared<tvapi::TolvaConfig>();
  const confrecord::ConfigResult c = confrecord::DecodeConfig(h.header, area.value, config.get());
  if (c.status == confrecord::ConfigStatus::kConfCrc) {
    return skip(
        tvoutput::Sprintf("config CRC mismatch (%d != %d)", c.computed_crc, h.header.conf_crc));
  }
  if (c.status != confrecord::ConfigStatus::kOk) return skip("failed to decode config");
  return TolvaConfigInfo{name, h.header.timestamp, confrecord::UuidText(h.header),
                         std::move(config)};
}

std::string InfoText(size_t index, const TolvaConfigInfo& info) {
  return tvoutput::Sprintf("%d: Device %s, UUID %s, Epoch %d, Time %s", index, info.Devpath,
                           info.Uuid, info.Config->config_epoch(),
                           common::TimeText(info.Timestamp));
}

// The record with the greatest time stamp; the first one of equal stamps, and the first record
// when none is above 0.
size_t LatestRecord(const std::vector<TolvaConfigInfo>& infos) {
  size_t best = 0;
  int64_t best_stamp = 0;
  for (size_t i = 0; i < infos.size(); ++i) {
    if (infos[i].Timestamp > best_stamp) {
      best = i;
      best_stamp = infos[i].Timestamp;
    }
  }
  return best;
}

// Standard input read in blocks; what is read past one line is kept for the next. This command is
// its only reader.
struct InputReader {
  char buf[4096];
  size_t pos = 0, len = 0;
  bool ended = false;

  // The next byte, or nothing at the end of input (or when it cannot be read).
  std::optional<char> Next() {
    while (pos == len && !ended) {
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ended = true;
      pos = 0;
      len = n > 0 ? static_cast<size_t>(n) : 0;
    }
    if (pos == len) return std::nullopt;
    return buf[pos++];
  }
};

// The first word of one line of standard input; "" for an empty line or the end of input.
std::string ReadFirstWord(InputReader& in) {
  std::string line;
  for (std::optional<char> c; (c = in.Next()) && *c != '\n';) {
    if (line.size() < kMaxInputLine) line += *c;
  }
  auto space = [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; };
  size_t start = 0;
  while (start < line.size() && space(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !space(line[end])) ++end;
  return line.substr(start, end - start);
}

// A decimal number with an optional sign; nothing for any other word.
std::optional<int64_t> ParseSelection(const std::string& word) {
  std::string_view digits = word;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The configuration as the daemon's file holds it: a fresh encoding of the decoded message, with
// fields this tool does not know kept. Map entries are written in key order.
base::Result<std::string> EncodeConfig(const tvapi::TolvaConfig& config) {
  std::string bytes;
  {
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream out(&stream);
    out.SetSerializationDeterministic(true);
    if (!config.SerializeToCodedStream(&out) || out.HadError()) {
      return base::Error::Plain("the configuration cannot be encoded");
    }
  }
  return bytes;
}

bool HoldsSedKeys(const tvapi::TolvaConfig& config) {
  for (const auto& [guid, key] : config.sed_conf().key_map()) {
    if (!key.range_key().empty()) return true;
  }
  for (const auto& [guid, pd] : config.pd_map()) {
    if (!pd.sed_key().empty()) return true;
  }
  for (const auto& [id, pd] : config.pd_map_v3()) {
    if (!pd.sed_key().empty()) return true;
  }
  return false;
}

base::MaybeError CheckRestore(run::Context& ctx, const cli::Args& args, RestoreConfigState* st) {
  cli::Command& cmd = ctx.cmd();
  if (!args.empty()) return tvoutput::SyntaxError("Requires no argument");
  if (tvutils::CheckTolvaServer(ctx.api())) {
    return tvoutput::GeneralError(
        "Please stop the tolva service before restoring the config, and restart the tolva "
        "service after restored the config.");
  }
  rawdisk::FindAndUnbindDriver(rawdisk::kProductDriverName, cmd.out());
  auto drives = rawdisk::EnumPhysicalDrives();
  if (!drives.ok()) return tvoutput::GeneralError("Failed to enumerate devices");
  st->drives = std::move(drives.value);
  return std::nullopt;
}

Outcome Restore(run::Context& ctx, const RestoreConfigState& st) {
  cli::Command& cmd = ctx.cmd();
  std::vector<TolvaConfigInfo> infos;
  for (const std::string& name : st.drives) {
    if (auto info = ScanDrive(cmd, name)) infos.push_back(std::move(*info));
  }
  std::ostream& out = cmd.out();
  if (infos.empty()) {
    out << "No tolva.conf found\n";
    return Outcome::Lines(std::nullopt);
  }
  out << "Found the following configs:\n";
  for (size_t i = 0; i < infos.size(); ++i) out << InfoText(i, infos[i]) << "\n";

  const std::string path = ConfPath();
  size_t chosen = 0;
  base::Result<std::string> bytes;
  if (st.auto_select) {
    chosen = LatestRecord(infos);
    out << "Automatically selected " << InfoText(chosen, infos[chosen]) << "\n";
    bytes = EncodeConfig(*infos[chosen].Config);
    if (!bytes.ok()) {
      return Outcome::Lines(tvoutput::GeneralError("Failed to marshal tolva config, err = %s",
                                                   bytes.error->message()));
    }
    out << "Restore to " << path << "\n";
  } else {
    out << tvoutput::Sprintf("Please select one config to restore (0-%d): ", infos.size() - 1);
    out.flush();
    InputReader in;
    const std::optional<int64_t> selection = ParseSelection(ReadFirstWord(in));
    if (!selection || *selection < 0 || static_cast<uint64_t>(*selection) >= infos.size()) {
      return Outcome::Lines(tvoutput::GeneralError("Invalid selection: %d", selection.value_or(0)));
    }
    chosen = static_cast<size_t>(*selection);
    bytes = EncodeConfig(*infos[chosen].Config);
    if (!bytes.ok()) {
      return Outcome::Lines(tvoutput::GeneralError("Failed to marshal tolva config, err = %s",
                                                   bytes.error->message()));
    }
    out << "Restore to " << path << " (y/N)?: ";
    out.flush();
    const std::string answer = ReadFirstWord(in);
    if (answer.empty() || answer == "n" || answer == "N") {
      return Outcome::Lines(tvoutput::OperationCanceledError("operation canceled"));
    }
    if (answer != "y" && answer != "Y") {
      return Outcome::Lines(tvoutput::GeneralError("Unknown answer: %s", answer));
    }
  }
  out.flush();
  // Replaced whole: a reader sees the old file or the new one, never a part. The folder is the
  // product's and is not made here.
  const mode_t mode = HoldsSedKeys(*infos[chosen].Config) ? kConfModeWithKeys : kConfMode;
  if (auto e = os::RootedFs("").WriteFileAtomic(path, bytes.value, mode, false)) {
    return Outcome::Lines(
        tvoutput::GeneralError("Failed to export tolva config, err = %s", e->message()));
  }
  return Outcome::Lines(std::nullopt, kConfName);
}

class RestoreConfig : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "config";
    cmd.aliases = {"conf"};
    cmd.short_help = "Restore config file";
    cmd.long_help = "Restore config file";
    cmd.example =
        "  # Scan all NVMe and SCSI drvices and restore latest tolva config\n"
        "    tolvactl restore config\n";
    cmd.Flags().Bool("auto", 'a', false, "Automatically selects the latest config",
                     &st_.auto_select);
  }
  base::MaybeError Check(run::Context& ctx, const cli::Args& args) override {
    return CheckRestore(ctx, args, &st_);
  }
  Outcome Run(run::Context& ctx) override { return Restore(ctx, st_); }
  bool ReportsInLines() const override { return true; }

 private:
  RestoreConfigState st_;
};

}  // namespace

std::unique_ptr<run::Action> NewRestoreConfig() { return std::make_unique<RestoreConfig>(); }

}  // namespace subcmd
