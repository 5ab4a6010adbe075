// kill -9 of the simulated daemon at random moments while several operators change its virtual
// drives at once. After each kill the configuration file decodes, at most the killed save's own
// temporary lies beside a file, a drive's record is whole or fails its checksums (never a mix that
// passes), and the restarted daemon serves a consistent array that holds every acknowledged change.
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include "confrecord/config_record.h"
#include "crash_kill.h"
#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using google::protobuf::util::MessageDifferencer;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kDrives = 4;
constexpr int kOperators = 3;
constexpr int kQuick = 20000;

pid_t DaemonPid(const Sandbox& sb) {
  return static_cast<pid_t>(std::stol(ReadFile(sb.product_root() + "/sim/running")));
}

nlohmann::json Json(const RunResult& r) {
  try {
    return nlohmann::json::parse(r.out);
  } catch (const std::exception&) {
    ADD_FAILURE() << "not JSON: " << r.out << r.err;
    return {};
  }
}

// One operator: keeps one or two VDs of its own in DG0, creating and deleting in turn.
struct Operator {
  std::set<int> mine;           // acknowledged VDs
  std::optional<int> deleting;  // a delete whose answer was lost with the daemon
  bool creating = false;        // a create whose answer was lost with the daemon
  std::string unexpected;       // a refusal while the daemon lived
  int acknowledged = 0;

  void Run(const Sandbox& sb, const std::atomic<bool>& stop,
           const std::atomic<int64_t>& killed_at) {
    while (!stop && !creating && !deleting) {
      const bool create = mine.size() < 2;
      std::vector<std::string> args =
          create
              ? std::vector<std::string>{"create", "vd", "0", "16MB", "--format", "json"}
              : std::vector<std::string>{"delete", "vd",       "0",   std::to_string(*mine.begin()),
                                         "-f",     "--format", "json"};
      RunResult r = sb.TolvactlWith(args, {{}, kQuick, ""});
      const int64_t ended = Clock::now().time_since_epoch().count();
      if (r.status == 0) {
        ++acknowledged;
        if (create) {
          mine.insert(Json(r)["Result"]["VdId"].get<int>());
        } else {
          mine.erase(mine.begin());
        }
        continue;
      }
      if (killed_at == 0 || ended < killed_at) {
        unexpected = r.err;
        return;
      }
      // The daemon went away during the call: its outcome is unknown.
      if (create) creating = true;
      if (!create) deleting = *mine.begin();
    }
  }
};

// The record of a drive image: whole and of this configuration, or refused by its checksums.
enum class Record { kWhole, kRefused };
Record ReadRecord(const std::string& image, tvapi::TolvaConfig* config) {
  const uint64_t size = fs::file_size(image);
  const uint64_t at = confrecord::RecordOffset(size / 512, 512);
  std::ifstream in(image, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(at));
  std::string header(confrecord::kHeaderSize, '\0');
  in.read(header.data(), static_cast<std::streamsize>(header.size()));
  const auto h = confrecord::DecodeHeader(header);
  if (h.status != confrecord::HeaderStatus::kOk) return Record::kRefused;
  std::string area(*confrecord::AreaLength(h.header.conf_size), '\0');
  in.read(area.data(), static_cast<std::streamsize>(area.size()));
  const auto c = confrecord::DecodeConfig(h.header, area, config);
  return c.status == confrecord::ConfigStatus::kOk ? Record::kWhole : Record::kRefused;
}

TEST(DaemonCrash, KilledDuringABurstOfChangesRestartsConsistent) {
  Sandbox sb;
  const std::vector<std::string> daemon = {"--drives", std::to_string(kDrives)};
  sb.StartDaemon(daemon);
  ASSERT_EQ(sb.Tolvactl({"create", "pd", "/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme2n1",
                         "/dev/nvme3n1", "-q"})
                .status,
            0);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID0", "0-3", "-f", "-q"}).status, 0);
  const std::string conf = sb.product_root() + "/conf/tolva.conf";
  const std::string state = sb.product_root() + "/sim";

  auto random = KillRandom();
  std::vector<Operator> operators(kOperators);
  int kills = 0, refused_records = 0, temporaries = 0;
  // A run that starts just after a kill waits out the dial when a daemon of another product root
  // runs on the same machine; the cycles then stop at the time budget.
  const auto budget = Clock::now() + std::chrono::seconds(30);
  for (int cycle = 0; cycle < 40 && Clock::now() < budget; ++cycle) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> killed_at{0};
    std::vector<std::thread> threads;
    for (Operator& op : operators) {
      threads.emplace_back([&] { op.Run(sb, stop, killed_at); });
    }
    std::this_thread::sleep_for(milliseconds(50) + Moment(random, milliseconds(350)));
    killed_at = Clock::now().time_since_epoch().count();
    ASSERT_EQ(kill(DaemonPid(sb), SIGKILL), 0);
    ++kills;
    stop = true;
    for (auto& t : threads) t.join();
    for (const Operator& op : operators) ASSERT_EQ(op.unexpected, "") << "cycle " << cycle;

    // What the killed daemon left.
    tvapi::TolvaConfig saved;
    ASSERT_TRUE(saved.ParseFromString(ReadFile(conf))) << "cycle " << cycle;
    for (const auto& [dir, name] :
         {std::pair{sb.product_root() + "/conf", "tolva.conf"}, std::pair{state, "events.pb"}}) {
      auto tmps = Temporaries(dir, name);
      ASSERT_LE(tmps.size(), 1u) << name << " in cycle " << cycle;
      temporaries += static_cast<int>(tmps.size());
    }
    for (int d = 0; d < kDrives; ++d) {
      tvapi::TolvaConfig record;
      if (ReadRecord(sb.host_root() + "/dev/nvme" + std::to_string(d) + "n1", &record) ==
          Record::kRefused) {
        ++refused_records;
      } else {
        // A whole record holds the saved configuration or the one being saved.
        ASSERT_GE(record.config_epoch(), saved.config_epoch()) << "cycle " << cycle;
        ASSERT_LE(record.config_epoch(), saved.config_epoch() + 1) << "cycle " << cycle;
      }
    }

    sb.StartDaemon(daemon);
    RunResult r = sb.Tolvactl({"list", "vd", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<int> served;
    const nlohmann::json listed = Json(r);
    for (const auto& vd : listed["Result"]) {
      EXPECT_EQ(vd["DgId"], 0);
      ASSERT_TRUE(served.insert(vd["VdId"].get<int>()).second) << r.out;
    }
    // Every acknowledged change holds; a lost answer may have gone either way.
    std::set<int> known;
    int lost_creates = 0;
    for (Operator& op : operators) {
      if (op.deleting && !served.count(*op.deleting)) op.mine.erase(*op.deleting);
      for (int id : op.mine) {
        ASSERT_TRUE(served.count(id)) << "acknowledged VD" << id << " lost in cycle " << cycle;
        known.insert(id);
      }
      lost_creates += op.creating ? 1 : 0;
    }
    std::vector<int> extra;
    for (int id : served) {
      if (!known.count(id)) extra.push_back(id);
    }
    ASSERT_LE(static_cast<int>(extra.size()), lost_creates) << "VDs nobody made, cycle " << cycle;
    for (Operator& op : operators) {
      if (op.creating && !extra.empty()) {
        op.mine.insert(extra.back());
        extra.pop_back();
      }
      op.creating = false;
      op.deleting.reset();
    }
    // The group's own count and description agree with the list.
    r = sb.Tolvactl({"list", "dg", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Json(r)["Result"][0]["VdNum"], served.size()) << r.out;
    r = sb.Tolvactl({"describe", "dg", "0", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Json(r)["Result"]["NumOfVds"], served.size()) << r.out;
    // The restarted daemon has saved again: every record whole and equal to the file.
    const std::string bytes = ReadFile(conf);
    ASSERT_TRUE(saved.ParseFromString(bytes));
    for (int d = 0; d < kDrives; ++d) {
      tvapi::TolvaConfig record;
      ASSERT_EQ(ReadRecord(sb.host_root() + "/dev/nvme" + std::to_string(d) + "n1", &record),
                Record::kWhole);
      EXPECT_TRUE(MessageDifferencer::Equals(record, saved)) << "drive " << d;
    }
  }
  int acknowledged = 0;
  for (const Operator& op : operators) acknowledged += op.acknowledged;
  std::printf(
      "daemon killed %d times in a burst of %d acknowledged changes: %d drive records "
      "refused by their checksums, %d temporaries left, all removed by the next save\n",
      kills, acknowledged, refused_records, temporaries);
  // The next saves removed what the killed ones left.
  EXPECT_TRUE(Temporaries(sb.product_root() + "/conf", "tolva.conf").empty());
  EXPECT_TRUE(Temporaries(state, "events.pb").empty());
}

}  // namespace
}  // namespace e2e
