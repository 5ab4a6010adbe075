/*
 * Builds a picture of a software-RAID array from an mdadm report and the array's sysfs files, then
 * reduces it to the state words shown for drives, groups and virtual drives. GetMDInfo does the
 * reading and fills an MD; GetMDInfoByUUID reaches it through a by-id link. The state calls rest
 * on these: GetDGState asks GetPDState about the group's drives, GetPDState looks the drive up
 * among the members of the group's arrays, and GetMDVDState shows the array's own state. One group
 * state can therefore run mdadm many times, for one drive and array after another.
 */
#include "mdutil/md_inspect.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <optional>
#include <vector>

#include "mdutil/sysfs.h"
#include "os/host_fs.h"
#include "os/run.h"
#include "tvapi/id_space.h"

namespace mdutil {
namespace {

constexpr char kSysVirtualBlock[] = "/sys/devices/virtual/block/";
constexpr char kByIdDir[] = "/dev/disk/by-id/";
constexpr char kUUIDLinkPrefix[] = "md-uuid-";

// The by-id link of an array UUID; none for a UUID that cannot be part of one file name.
std::optional<std::string> UUIDLink(const std::string& uuid) {
  std::string name = kUUIDLinkPrefix + uuid;
  if (!os::IsPlainName(name)) return std::nullopt;
  return kByIdDir + name;
}

// A signed decimal with an optional sign and nothing else around it.
std::optional<int64_t> ParseInt(std::string_view text) {
  // from_chars accepts a leading minus but not a plus, so the plus is dropped first.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The check on end refuses a number with text after it, such as "12x"; an overflowing number is
  // refused through ec.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// An unsigned decimal, digits only.
std::optional<uint64_t> ParseUint(std::string_view text) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

std::string ValueOf(const std::map<std::string, std::string>& kv, const std::string& key) {
  auto it = kv.find(key);
  return it == kv.end() ? std::string() : it->second;
}

// Folds a failed read into the empty text, so callers cannot tell it from an empty file and must
// give "" a meaning of their own.
std::string ReadOrEmpty(const std::string& path) {
  auto text = readfile(path);
  return text.ok() ? text.value : std::string();
}

// The member a slot link names. The kernel names the link target "dev-" + the member's kernel
// name; the name is everything after the first "-", so names that hold "-" themselves (dm-3)
// stay whole. A target without "-" names no member.
std::optional<std::string> SlotMember(const std::string& link_text) {
  std::string last = os::LastPathElement(link_text);
  size_t dash = last.find('-');
  if (dash == std::string::npos) return std::nullopt;
  std::string name = last.substr(dash + 1);
  if (!os::IsPlainName(name)) return std::nullopt;
  return "/dev/" + name;
}

// The state of an array from its sysfs files, with the rebuild position when it rebuilds.
void SetArrayState(MD* md, const std::string& array_state, const std::string& degraded,
                   const std::string& sync_completed) {
  // The order of the tests matters: an inactive array is OFFLINE whatever the other files say, and
  // sync_completed counts only once the array is known to be degraded. An array with all its
  // members thus stays OPTIMAL even while a sync position is reported.
  if (array_state == "inactive") {
    md->State = kMDOffline;
    return;
  }
  // An empty or non-numeric count is taken as 0.
  if (ParseInt(degraded).value_or(0) < 1) {
    md->State = kMDOptimal;
    return;
  }
  if (sync_completed == "none") {
    md->State = kMDDegraded;
    return;
  }
  if (sync_completed == "delayed") {
    md->State = kMDRebuildPending;
    return;
  }
  size_t slash = sync_completed.find('/');
  if (slash == std::string::npos) {
    // Missing or unreadable progress: a degraded array with no rebuild to show.
    md->State = kMDDegraded;
    return;
  }
  // "1000 / 4000" is split at the slash and the blanks around it are trimmed, because ParseUint
  // takes digits only; done is 1000, total 4000 and the progress 25 percent.
  uint64_t done =
      ParseUint(TrimSpace(std::string_view(sync_completed).substr(0, slash))).value_or(0);
  uint64_t total =
      ParseUint(TrimSpace(std::string_view(sync_completed).substr(slash + 1))).value_or(0);
  md->State = kMDRebuild;
  md->SyncPos = done;
  // A total of 0, which also stands for an unparsable one, gives 0 percent instead of a division
  // by zero.
  md->SyncStatus =
      total == 0 ? 0.0 : 100.0 * static_cast<double>(done) / static_cast<double>(total);
}

// Compares the whole state text, so a text that equals none of these words becomes UNKNOWN. The
// empty text comes from ReadOrEmpty and means MISSING.
std::string MemberWord(const std::string& member_state) {
  if (member_state.empty()) return std::string(kPDMissing);
  if (member_state == "spare") return std::string(kPDHotspare);
  if (member_state == "faulty" || member_state == "blocked") return std::string(kPDFailed);
  if (member_state == "in_sync" || member_state == "writemostly") return std::string(kPDOnline);
  if (member_state == kMemberRebuild) return std::string(kPDRebuild);
  return std::string(kPDUnknown);
}

}  // namespace

std::map<std::string, std::string> parseKeyValuePair(const std::string& text) {
  std::map<std::string, std::string> kv;
  size_t start = 0;
  // A last line without a line break is still taken: end becomes text.size(), and the next start
  // lies one past it and ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    size_t eq = line.find('=');
    if (eq != std::string_view::npos) {
      kv[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    start = end + 1;
  }
  return kv;
}

base::Result<MD> GetMDInfo(const std::string& device_path) {
  const base::GeneralError info_error{"failed to get MD info"};
  const std::string name = os::LastPathElement(device_path);
  // Only an absolute device path is handed to mdadm, so it can never be read as an option, and
  // only a plain name is joined into sysfs paths.
  if (device_path.empty() || device_path[0] != '/' || !os::IsPlainName(name)) return info_error;
  const std::string block_dir = kSysVirtualBlock + name;
  const std::string md_dir = block_dir + "/md/";

  os::ProgramOutput output;
  if (os::RunProgram({"mdadm", "--misc", "--query", "--detail", "-Y", device_path}, false,
                     &output)) {
    return info_error;
  }
  const auto kv = parseKeyValuePair(output.out);

  MD md;
  md.Level = ValueOf(kv, "MD_LEVEL");
  int64_t devices = ParseInt(ValueOf(kv, "MD_DEVICES")).value_or(0);
  // A count outside the int range becomes 0, and the slot loop below then runs zero times, as it
  // does for a negative count.
  md.NrDevices = devices > INT_MAX || devices < INT_MIN ? 0 : static_cast<int>(devices);
  md.UUID = ValueOf(kv, "MD_UUID");
  md.Name = ValueOf(kv, "MD_NAME");
  md.Metadata = ValueOf(kv, "MD_METADATA");

  const int slots = md.NrDevices < kMaxMDSlots ? md.NrDevices : kMaxMDSlots;
  for (int i = 0; i < slots; ++i) {
    const std::string slot = md_dir + "rd" + std::to_string(i);
    const auto slot_index = static_cast<uint32_t>(i);
    auto link = os::RootedFs::Host().ReadLink(slot);
    std::optional<std::string> member;
    if (link.ok()) member = SlotMember(link.value);
    // An unreadable link or one that names no member leaves the slot listed with an empty path and
    // adds nothing to DeviceState.
    if (!member) {
      md.Devices[slot_index] = "";
      continue;
    }
    md.Devices[slot_index] = *member;
    // A reference into the map, so the assignments below update the entry itself. The key drops
    // the partition suffix because GetPDState looks members up by the path of the whole namespace.
    std::string& state = md.DeviceState[trimPartitionSuffix(*member)];
    state = ReadOrEmpty(slot + "/state");
    auto recovery = readfile(slot + "/recovery_start");
    // The kernel's state word is kept only when recovery_start reads "none"; a position, or a file
    // that cannot be read, marks the member as rebuilding.
    if (!recovery.ok() || recovery.value != "none") state = kMemberRebuild;
  }

  SetArrayState(&md, ReadOrEmpty(md_dir + "array_state"), ReadOrEmpty(md_dir + "degraded"),
                ReadOrEmpty(md_dir + "sync_completed"));

  // Unlike the state files above, which fall back to empty text, an unreadable size fails the
  // whole call.
  auto size = readfile(block_dir + "/size");
  if (!size.ok()) return base::GeneralError{"failed to get MD size"};
  md.Capacity = ParseUint(size.value).value_or(0) * tvapi::kSectorBytes;
  return md;
}

base::Result<MD> GetMDInfoByUUID(const std::string& uuid) {
  auto link = UUIDLink(uuid);
  // This error stands when the UUID cannot form a link name, so that case and a failed read leave
  // through the same check below.
  base::Result<std::string> target = base::GeneralError{"no link"};
  if (link) target = os::RootedFs::Host().ReadLink(*link);
  if (!target.ok()) return base::GeneralError{"failed to get MD id"};
  return GetMDInfo("/dev/" + os::LastPathElement(target.value));
}

std::string GetPDState(const tvapi::MDDriveGroup* group, const std::string& nqn) {
  auto path = GetNvmeDevicePath(nqn);
  if (!path.ok()) return std::string(kPDMissing);
  if (!group) return std::string(kPDOnline);
  for (const auto& [vd_id, vd] : group->vds()) {
    auto md = GetMDInfoByUUID(vd.md_uuid());
    if (!md.ok()) return std::string(kPDMissing);
    // DeviceState holds only members found in a slot, so a drive that exists but sits in no slot
    // of this array is OFFLINE rather than MISSING.
    auto member = md.value.DeviceState.find(path.value);
    if (member == md.value.DeviceState.end()) return std::string(kPDOffline);
    std::string word = MemberWord(member->second);
    // ONLINE in one array is not enough; the search goes on until an array gives another word or
    // all of them have been asked.
    if (word != kPDOnline) return word;
  }
  return std::string(kPDOnline);
}

std::string GetDGState(const tvapi::MDDriveGroup& group) {
  bool rebuilding = false;
  int offline = 0;
  for (const auto& [pd_id, nqn] : group.pds()) {
    std::string word = GetPDState(&group, std::string(TrimSpace(nqn)));
    if (word == kPDRebuild) {
      rebuilding = true;
    } else if (word != kPDOnline) {
      // Counts every word other than ONLINE and REBUILD, so HOTSPARE and MISSING weigh the same as
      // FAILED. With four drives, one FAILED gives 1 < 4 and DEGRADED; four give OFFLINE.
      ++offline;
    }
  }
  if (rebuilding) return std::string(kDGRebuild);
  // Must come before the comparison below: a group without drives has 0 offline of 0, and would
  // otherwise fall through to OFFLINE.
  if (offline == 0) return std::string(kDGOptimal);
  if (offline < group.pds_size()) return std::string(kDGDegraded);
  return std::string(kDGOffline);
}

std::string GetMDVDState(const std::string& md_uuid) {
  auto md = GetMDInfoByUUID(md_uuid);
  if (!md.ok()) return std::string(kMDOffline);
  // Tests the whole word, so "REBUILD (pending)" is returned as it is, without a percentage.
  if (md.value.State != kMDRebuild) return md.value.State;
  char text[64];
  std::snprintf(text, sizeof text, "%s (%2.2f%%)", md.value.State.c_str(), md.value.SyncStatus);
  return text;
}

// Reads the link alone and does not inspect the array, so a path can come back for an array that
// GetMDInfo would fail on.
std::string GetMDVDDevicePath(const std::string& md_uuid) {
  auto link = UUIDLink(md_uuid);
  if (!link) return "";
  auto target = os::RootedFs::Host().ReadLink(*link);
  if (!target.ok()) return "";
  return "/dev/" + os::LastPathElement(target.value);
}

}  // namespace mdutil
