/*
 * Fills one Snapshot through a sequence of daemon calls and sorts out how such calls fail. Collect
 * copies each reply's list and sorts it by ID or time; the drive listing then decides which drives
 * are described one by one. The first failed call ends the collection and drops what was gathered,
 * except when a listed drive is no longer found. Errors keep their status code, which
 * IsConnectionLoss reads.
 */
#include "tolvamon/snapshot.h"

#include <grpcpp/support/status.h>

#include <algorithm>
#include <ctime>

#include "tvapi/client.h"
#include "tvutils/check.h"

namespace tolvamon {
namespace {

// Puts `what` before the message but keeps the status code, which Collect needs to recognise
// NOT_FOUND. The timeout holds for each call, so a whole collection can take several times as
// long.
template <class Req, class Rep>
base::MaybeError CallFor(tvapi::Client& api, const CollectOptions& o, const char* what,
                         tvapi::Method<Req, Rep> method, const Req& req, Rep* rep) {
  if (auto err = api.Call(method, req, rep, o.call_timeout)) {
    return base::Error::Status(err->code(), std::string(what) + ": " + err->message());
  }
  return std::nullopt;
}

// Reads "0,2" as 0 and 2. An empty text or an empty word, as in "1,,2", is refused. On failure
// `out` may already hold the IDs read before the bad word.
bool ParseIds(const std::string& text, std::vector<int32_t>* out) {
  size_t i = 0;
  // `<=` gives a trailing comma one more round, where the empty word is refused: in "1," `i`
  // reaches 2, the size. After "0,2" `i` is 4 and the loop ends.
  while (i <= text.size()) {
    size_t comma = text.find(',', i);
    if (comma == std::string::npos) comma = text.size();
    std::string word = text.substr(i, comma - i);
    // Nine digits reach at most 999999999, which fits an int32_t, so stoi cannot throw.
    if (word.empty() || word.size() > 9 ||
        word.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    out->push_back(std::stoi(word));
    i = comma + 1;
  }
  return true;
}

}  // namespace

// The drive's state decides only when the attribute is absent, empty or "none". With any other
// value the attribute decides, whatever the state.
std::optional<SpareRole> ParseSpareRole(const tvapi::PhysicalDriveInfo& pd) {
  auto it = pd.attrs().find("hotspare");
  bool spare_state = pd.state() == tvapi::PDS_HOTSPARE;
  if (it == pd.attrs().end()) {
    if (spare_state) return SpareRole{true, {}};
    return std::nullopt;
  }
  const std::string& v = it->second;
  if (v == "none" || v.empty()) {
    if (spare_state) return SpareRole{true, {}};
    return std::nullopt;
  }
  if (v == "global") return SpareRole{true, {}};
  SpareRole role;
  // Returns a fresh role, so IDs read before the bad word are dropped.
  if (!ParseIds(v, &role.dgs)) return SpareRole{true, {}};
  return role;
}

base::MaybeError CheckDaemon(tvapi::Client& api) { return CheckDaemon(api, tvapi::kPingTimeout); }

base::MaybeError CheckDaemon(tvapi::Client& api, std::chrono::milliseconds ping_timeout) {
  if (tvutils::CheckTolvaServer(api, ping_timeout)) return std::nullopt;
  // The connection is closed only on failure; after a good ping it stays open for the calls that
  // follow.
  api.Close();
  return base::Error::Status(
      static_cast<uint32_t>(grpc::StatusCode::UNAVAILABLE),
      "TOLVA service is not running: nothing answers at localhost" + api.Port());
}

bool IsConnectionLoss(const base::Error& err) {
  // A daemon that shuts down cancels the calls in flight.
  return err.code() == static_cast<uint32_t>(grpc::StatusCode::UNAVAILABLE) ||
         err.code() == static_cast<uint32_t>(grpc::StatusCode::DEADLINE_EXCEEDED) ||
         err.code() == static_cast<uint32_t>(grpc::StatusCode::CANCELLED);
}

base::Result<Snapshot> Collect(tvapi::Client& api, const CollectOptions& o) {
  Snapshot s;
  s.taken = std::chrono::steady_clock::now();
  // Taken before the first call; it also ends the event window below.
  s.epoch = static_cast<int64_t>(std::time(nullptr));
  using Stub = tvapi::Api;

  tvapi::DriveGroupListRequest dg_req;
  dg_req.set_all(true);
  tvapi::DriveGroupListReply dg_rep;
  if (auto err = CallFor(api, o, "list drive groups", &Stub::DriveGroupList, dg_req, &dg_rep))
    return *err;
  s.dgs.assign(dg_rep.drive_groups().begin(), dg_rep.drive_groups().end());
  std::stable_sort(s.dgs.begin(), s.dgs.end(),
                   [](const auto& a, const auto& b) { return a.dg_id() < b.dg_id(); });

  tvapi::PhysicalDriveListRequest pd_req;
  pd_req.set_dg_id(-1);
  pd_req.set_all(true);
  tvapi::PhysicalDriveListReply pd_rep;
  if (auto err =
          CallFor(api, o, "list physical drives", &Stub::PhysicalDriveList, pd_req, &pd_rep)) {
    return *err;
  }
  s.pds.assign(pd_rep.physical_drives().begin(), pd_rep.physical_drives().end());
  std::stable_sort(s.pds.begin(), s.pds.end(),
                   [](const auto& a, const auto& b) { return a.pd_id() < b.pd_id(); });

  for (const auto& pd : s.pds) {
    bool spare = pd.state() == tvapi::PDS_HOTSPARE;
    // Each drive described costs one more call. With `smart` off and `spares` on, only the
    // hotspares are described.
    if (!o.smart && !(o.spares && spare)) continue;
    tvapi::PhysicalDriveDescribeRequest req;
    req.set_pd_id(static_cast<int32_t>(pd.pd_id()));
    tvapi::PhysicalDriveDescribeReply rep;
    if (auto err =
            CallFor(api, o, "describe physical drive", &Stub::PhysicalDriveDescribe, req, &rep)) {
      // Deleted since it was listed.
      if (err->code() == static_cast<uint32_t>(grpc::StatusCode::NOT_FOUND)) continue;
      return *err;
    }
    const tvapi::PhysicalDriveInfo& info = rep.physical_drive();
    // `spare` comes from the listing, so a role is kept only for a drive listed as a hotspare,
    // even if its description names one. With `smart` on, roles are kept although `spares` is off.
    if (auto role = ParseSpareRole(info); role && spare) s.spares[pd.pd_id()] = *role;
    // A drive without a log gets no entry, so readers can tell a missing log from one of zeros.
    if (o.smart && info.has_smart_log()) s.smart[pd.pd_id()] = info.smart_log();
  }

  if (o.cc) {
    tvapi::CCDescribeReply cc;
    if (auto err =
            CallFor(api, o, "describe consistency check", &Stub::CCDescribe, tvapi::Void(), &cc)) {
      return *err;
    }
    s.cc = std::move(cc);
  }

  if (o.vds) {
    tvapi::VirtualDriveListRequest req;
    req.set_all(true);
    tvapi::VirtualDriveListReply rep;
    if (auto err = CallFor(api, o, "list virtual drives", &Stub::VirtualDriveList, req, &rep))
      return *err;
    s.vds.assign(rep.virtual_drives().begin(), rep.virtual_drives().end());
    std::stable_sort(s.vds.begin(), s.vds.end(), [](const auto& a, const auto& b) {
      return a.dg_id() != b.dg_id() ? a.dg_id() < b.dg_id() : a.vd_id() < b.vd_id();
    });
  }

  if (o.version) {
    tvapi::VersionReply rep;
    if (auto err = CallFor(api, o, "version", &Stub::Version, tvapi::VersionRequest(), &rep))
      return *err;
    s.daemon_version = rep.server_version();
  }

  if (o.events) {
    tvapi::EventListRequest req;
    req.set_starttime(o.events_since);
    // A clock set before 1970 gives a negative epoch, which would wrap to a huge unsigned number;
    // it is held at 0.
    req.set_endtime(static_cast<uint64_t>(std::max<int64_t>(s.epoch, 0)));
    req.set_severity(o.events_severity);
    tvapi::EventListReply rep;
    if (auto err = CallFor(api, o, "list events", &Stub::EventList, req, &rep)) return *err;
    s.events.assign(rep.event_list().begin(), rep.event_list().end());
    std::stable_sort(s.events.begin(), s.events.end(), [](const auto& a, const auto& b) {
      // Events of the same second are ordered by ID.
      if (a.epoch() != b.epoch()) return a.epoch() < b.epoch();
      return a.id() < b.id();
    });
  }
  return s;
}

}  // namespace tolvamon
