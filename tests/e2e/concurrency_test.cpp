// Several operators changing the daemon's virtual drives at once: every change is served once,
// the listing, the group's count and each description agree, and a restart serves the same.
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "support/poll.h"
#include "tolvaapi.grpc.pb.h"
#include "tvapi/ping_mask.h"

namespace e2e {
namespace {

nlohmann::json Json(const RunResult& r) {
  try {
    return nlohmann::json::parse(r.out);
  } catch (const std::exception&) {
    ADD_FAILURE() << "not JSON: " << r.out << r.err;
    return {};
  }
}

std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each operator creates, creates, deletes its oldest, creates, deletes its oldest: one VD of its
// own stays. New VDs are exported, so they are deleted with force. Returns the VDs it kept, or the
// first refusal.
struct Outcome {
  std::set<int> kept;
  std::string refusal;
};
Outcome Operate(const Sandbox& sb) {
  Outcome o;
  for (bool create : {true, true, false, true, false}) {
    RunResult r = create ? sb.Tolvactl({"create", "vd", "0", "32MB", "--format", "json"})
                         : sb.Tolvactl({"delete", "vd", "0", std::to_string(*o.kept.begin()), "-f",
                                        "--format", "json"});
    if (r.status != 0) {
      o.refusal = r.err + r.out;
      return o;
    }
    if (create) {
      EXPECT_TRUE(o.kept.insert(Json(r)["Result"]["VdId"].get<int>()).second) << r.out;
    } else {
      o.kept.erase(o.kept.begin());
    }
  }
  return o;
}

// The VDs the daemon lists, by ID, as JSON.
std::map<int, nlohmann::json> Listed(const Sandbox& sb) {
  RunResult r = sb.Tolvactl({"list", "vd", "--format", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<int, nlohmann::json> vds;
  // The document is held: a loop over a member of a temporary would walk freed memory.
  const nlohmann::json doc = Json(r);
  for (const auto& vd : doc["Result"]) {
    EXPECT_TRUE(vds.emplace(vd["VdId"].get<int>(), vd).second) << "listed twice: " << vd;
  }
  return vds;
}

TEST(Concurrency, ParallelChangesOfVirtualDrivesKeepTheDaemonConsistent) {
  constexpr int kOperators = 6;  // at most two VDs each at a time: within the group's 16
  Sandbox sb;
  const std::vector<std::string> daemon = {"--drives", "4"};
  sb.StartDaemon(daemon);
  ASSERT_EQ(sb.Tolvactl({"create", "pd", "/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme2n1",
                         "/dev/nvme3n1", "-q"})
                .status,
            0);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID0", "0-3", "-f", "-q"}).status, 0);

  std::vector<std::future<Outcome>> runs;
  for (int i = 0; i < kOperators; ++i) {
    runs.push_back(std::async(std::launch::async, [&sb] { return Operate(sb); }));
  }
  std::set<int> kept;
  for (auto& run : runs) {
    Outcome o = run.get();
    EXPECT_EQ(o.refusal, "");
    for (int id : o.kept) EXPECT_TRUE(kept.insert(id).second) << "VD" << id << " given twice";
  }
  ASSERT_EQ(kept.size(), static_cast<size_t>(kOperators));

  // The list, the group and each VD's description tell the same.
  const std::map<int, nlohmann::json> listed = Listed(sb);
  std::set<int> ids;
  for (const auto& [id, vd] : listed) ids.insert(id);
  EXPECT_EQ(ids, kept);
  RunResult r = sb.Tolvactl({"list", "dg", "--format", "json"});
  EXPECT_EQ(Json(r)["Result"][0]["VdNum"], kOperators) << r.out;
  r = sb.Tolvactl({"describe", "dg", "0", "--format", "json"});
  EXPECT_EQ(Json(r)["Result"]["NumOfVds"], kOperators) << r.out;
  for (const auto& [id, vd] : listed) {
    r = sb.Tolvactl({"describe", "vd", "0", std::to_string(id), "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto d = Json(r)["Result"];
    EXPECT_EQ(d["VdId"], id);
    EXPECT_EQ(d["Size"], vd["Size"]) << id;
    EXPECT_EQ(d["DevicePath"], vd["DevPath"]) << id;
  }

  // A restart serves the same.
  const std::string before = sb.Tolvactl({"list", "vd", "--format", "json"}).out;
  sb.StopDaemon();
  sb.StartDaemon(daemon);
  EXPECT_EQ(sb.Tolvactl({"list", "vd", "--format", "json"}).out, before);

  // Everyone deletes every VD at once: each is deleted exactly once, the others are told it is
  // gone.
  std::vector<std::string> all = {"delete", "vd", "0", "-f"};
  for (int id : kept) all.push_back(std::to_string(id));
  std::vector<std::future<RunResult>> deletes;
  for (int i = 0; i < kOperators; ++i) {
    deletes.push_back(std::async(std::launch::async, [&] {
      return sb.Tolvactl(Cat(all, {"--format", "json"}));
    }));
  }
  std::map<int, int> deleted;
  for (auto& d : deletes) {
    RunResult res = d.get();
    EXPECT_TRUE(res.status == 0 || res.status == (1001 & 0xff)) << res.err;
    const auto doc = Json(res)["Result"];
    for (const auto& id : doc["SuccessfulVdIds"]) deleted[id.get<int>()]++;
    if (doc["FailedVdIds"].is_array()) {
      for (const auto& f : doc["FailedVdIds"]) EXPECT_EQ(f["ErrorCode"], 5) << f;
    }
  }
  for (int id : kept) EXPECT_EQ(deleted[id], 1) << "VD" << id;
  EXPECT_TRUE(Listed(sb).empty());
}

// A daemon busy with event listings still answers pings at once: the tool's ping deadline is one
// second, and a busy daemon is not one that is not running. Each listing is held up in the
// daemon (as behind a long save), several at a time, while pings and the tool's own calls go on.
TEST(Concurrency, PingsAreAnsweredPromptlyWhileEventListingsAreHeldUp) {
  Sandbox sb;
  const int port =
      sb.StartDaemon({"--drives", "2", "--seed-events", "20000", "--delay", "EventList=3000"});
  const std::string target = "localhost:" + std::to_string(port);
  std::atomic<int> listed{0};
  std::vector<std::future<void>> listings;
  for (int i = 0; i < 4; ++i) {
    listings.push_back(std::async(std::launch::async, [&] {
      // A connection of its own, as separate tool runs make them.
      grpc::ChannelArguments args;
      args.SetMaxReceiveMessageSize(-1);
      args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
      auto own = tvapi::TolvaAPI::NewStub(
          grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args));
      grpc::ClientContext ctx;
      ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
      tvapi::EventListRequest req;
      tvapi::EventListReply rep;
      if (own->EventList(&ctx, req, &rep).ok() && rep.event_list_size() >= 20000) ++listed;
    }));
  }
  // The listings are all in the daemon, held up, before the pings start.
  const std::string log_line = "EventList: delaying 3000 ms";
  support::PollUntil(
      [&] {
        std::string log = sb.daemon_log();
        size_t n = 0;
        for (size_t at = log.find(log_line); at != std::string::npos;
             at = log.find(log_line, at + 1))
          ++n;
        return n >= 2;
      },
      std::chrono::seconds(2));
  auto stub =
      tvapi::TolvaAPI::NewStub(grpc::CreateChannel(target, grpc::InsecureChannelCredentials()));
  std::chrono::milliseconds slowest{0};
  int failed = 0;
  for (int i = 0; i < 10; ++i) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(1));
    tvapi::PingRequest req;
    req.set_seed(1000u + static_cast<uint32_t>(i));
    tvapi::PingReply rep;
    const auto start = std::chrono::steady_clock::now();
    grpc::Status st = stub->Ping(&ctx, req, &rep);
    slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start));
    if (!st.ok() || rep.seed() != (req.seed() ^ tvapi::kPingMask)) ++failed;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The tool itself, while the listings are still held up.
  RunResult r = sb.Tolvactl({"list", "pd"});
  for (auto& l : listings) l.get();
  EXPECT_EQ(failed, 0);
  EXPECT_LT(slowest.count(), 500) << "the slowest ping took " << slowest.count() << " ms";
  EXPECT_EQ(r.err, "List physical drive successfully.\nNo PDs can be listed\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(listed.load(), 4);
}

}  // namespace
}  // namespace e2e
