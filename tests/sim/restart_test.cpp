// Runs tolva_server.exe on a free port with a temporary product root, makes PDs, a DG and VDs
// through a client, restarts it, and checks that the state and the drives' records agree.
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "record.h"
#include "support/poll.h"
#include "tolvaapi.grpc.pb.h"

namespace {

// Port 0 in the zeroed address makes the kernel pick a free loopback port, which getsockname reads
// back. The socket is closed before returning so that the daemon can bind the port itself.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Owns one server child and the client stub that talks to it. Root and port stay fixed, so Stop
// followed by Start runs a new process on the files the last one left.
class Daemon {
 public:
  Daemon(std::string root, int port) : root_(std::move(root)), port_(port) {}
  ~Daemon() { Stop(); }

  // The parent returns once a Ping succeeds or the polling time runs out. The four capacities
  // belong to drives 0 to 3 in order; the record check in the first test counts on drive 3 being
  // the 16 GB one.
  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        TOLVA_SERVER_BIN, "--port", std::to_string(port_), "--root",          root_,
        "--drives",       "4",      "--capacity",          "8GB,8GB,8GB,16GB"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      std::string log = root_ + "/daemon.log";
      // Append mode keeps the first run's lines when the same root is started again.
      freopen(log.c_str(), "a", stderr);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stdio flushing that the
      // child copied from the test process.
      _exit(127);
    }
    grpc::ChannelArguments chargs;
    // The first connection attempt can come before the server listens. gRPC's default wait of
    // about a second, growing with each failure, would slow every start.
    chargs.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 100);
    chargs.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 200);
    channel_ = grpc::CreateCustomChannel("localhost:" + std::to_string(port_),
                                         grpc::InsecureChannelCredentials(), chargs);
    stub_ = tvapi::TolvaAPI::NewStub(channel_);
    const bool answered = support::PollUntil(
        [&] {
          grpc::ClientContext ctx;
          ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(200));
          // Without this a Ping fails at once while the channel is down; with it the call waits
          // for a connection until its 200 ms deadline.
          ctx.set_wait_for_ready(true);
          tvapi::PingRequest req;
          tvapi::PingReply rep;
          return stub_->Ping(&ctx, req, &rep).ok();
        },
        std::chrono::seconds(25), std::chrono::milliseconds(50));
    ASSERT_TRUE(answered) << "the daemon did not answer";
  }

  // Returns the child's exit code, or -1 when there is no child or a signal ended it. The guard
  // matters because kill with pid -1 signals every process the user may signal. Resetting pid_
  // makes a second call, such as the destructor's, do nothing.
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Needs a Start first. Each Start replaces the stub, so a reference taken before a restart must
  // not be used after it.
  tvapi::TolvaAPI::Stub& api() { return *stub_; }

 private:
  std::string root_;
  int port_;
  pid_t pid_ = -1;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<tvapi::TolvaAPI::Stub> stub_;
};

// Makes a new context for each call, as gRPC does not allow one to be reused, and gives up after
// 30 seconds. The status goes back unchecked for the caller to judge.
template <class Req, class Rep, class Fn>
grpc::Status Call(Fn fn, const Req& req, Rep* rep) {
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
  return fn(&ctx, req, rep);
}

class RestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tolva_sim_XXXXXX";
    root_ = mkdtemp(tmpl);
    daemon_ = std::make_unique<Daemon>(root_, FreePort());
  }
  void TearDown() override {
    // Stops the daemon first, so that it writes nothing while its root is being removed.
    daemon_.reset();
    // A failed run leaves the daemon's log behind.
    if (!HasFailure()) std::filesystem::remove_all(root_);
  }

  tvapi::PhysicalDriveListReply Pds() {
    tvapi::PhysicalDriveListRequest req;
    req.set_dg_id(-1);
    req.set_all(true);
    tvapi::PhysicalDriveListReply rep;
    auto& api = daemon_->api();
    EXPECT_TRUE(
        Call([&](auto* c, auto& q, auto* r) { return api.PhysicalDriveList(c, q, r); }, req, &rep)
            .ok());
    return rep;
  }

  std::string root_;
  std::unique_ptr<Daemon> daemon_;
};

TEST_F(RestartTest, StateSurvivesAndRecordsMatchTheConfigurationFile) {
  daemon_->Start();
  auto& api = daemon_->api();
  tvapi::PhysicalDriveCreateRequest pc;
  for (const char* d : {"/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme2n1", "/dev/nvme3n1"}) {
    pc.add_nvme_devs(d);
    pc.add_pd_ids(-1);
  }
  tvapi::PhysicalDriveCreateReply pcr;
  ASSERT_TRUE(
      Call([&](auto* c, auto& q, auto* r) { return api.PhysicalDriveCreate(c, q, r); }, pc, &pcr)
          .ok());
  // Each PD has its own result code, so an OK status for the whole call does not show that the
  // drives were accepted.
  for (const auto& r : pcr.pds()) ASSERT_EQ(r.code(), 0) << r.error_message();

  tvapi::DriveGroupCreateRequest dc;
  dc.set_mode(tvapi::DGM_RAID5);
  // Three 8 GB drives in RAID5 hold about 16 GB of data, enough for the two 2 GB VDs below. PD 3
  // stays out of the group and is made the global hot spare.
  for (uint32_t id : {0u, 1u, 2u}) dc.add_pd_ids(id);
  tvapi::DriveGroupCreateReply dcr;
  ASSERT_TRUE(
      Call([&](auto* c, auto& q, auto* r) { return api.DriveGroupCreate(c, q, r); }, dc, &dcr)
          .ok());
  tvapi::VirtualDriveCreateRequest vc;
  vc.set_dg_id(dcr.dg_id());
  vc.set_size(2000000000);
  tvapi::VirtualDriveCreateReply vcr;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(
        Call([&](auto* c, auto& q, auto* r) { return api.VirtualDriveCreate(c, q, r); }, vc, &vcr)
            .ok());
  }
  tvapi::PhysicalDriveEditRequest pe;
  pe.set_pd_id(3);
  pe.set_attr("hotspare");
  pe.set_val("global");
  tvapi::PhysicalDriveEditReply per;
  ASSERT_TRUE(
      Call([&](auto* c, auto& q, auto* r) { return api.PhysicalDriveEdit(c, q, r); }, pe, &per)
          .ok());
  tvapi::ConfigEditRequest ce;
  ce.set_type(tvapi::CT_SED);
  (*(*ce.mutable_sed_conf()->mutable_key_map())["nqn.2014-08.org.example:drive"]
        .mutable_range_key())[0] = "s3cr3t-key-material";
  tvapi::ConfigEditReply cer;
  ASSERT_TRUE(
      Call([&](auto* c, auto& q, auto* r) { return api.ConfigEdit(c, q, r); }, ce, &cer).ok());
  // Unknown IDs and refused changes answer codes a client can act on.
  tvapi::DriveGroupDescribeRequest dd;
  dd.set_dg_id(3);
  tvapi::DriveGroupDescribeReply ddr;
  EXPECT_EQ(
      Call([&](auto* c, auto& q, auto* r) { return api.DriveGroupDescribe(c, q, r); }, dd, &ddr)
          .error_code(),
      grpc::StatusCode::NOT_FOUND);
  tvapi::PhysicalDriveListReply before = Pds();
  // The files are read only after a normal exit, when the daemon can no longer change them.
  ASSERT_EQ(daemon_->Stop(), 0);

  // The configuration file and every PD's record hold the same configuration.
  std::string conf;
  ASSERT_TRUE(sim::ReadFile(root_ + "/conf/tolva.conf", &conf));
  tvapi::TolvaConfig cfg;
  ASSERT_TRUE(cfg.ParseFromString(conf));
  EXPECT_EQ(cfg.pd_map_size(), 4);
  for (int i = 0; i < 4; ++i) {
    uint64_t cap = i == 3 ? 16000000000ull : 8000000000ull;
    std::string bytes;
    ASSERT_EQ(sim::ReadRecordBytes(root_ + "/sim/nvme" + std::to_string(i) + ".img", cap,
                                   4096 + conf.size() + 4096, &bytes),
              "");
    sim::RecordHeader h;
    std::string rec;
    ASSERT_EQ(sim::DecodeRecord(bytes, &h, &rec), "") << "drive " << i;
    // Compares serialized bytes, not fields. Protobuf promises no fixed order for map entries, so
    // two separate serializations of equal messages could differ here.
    EXPECT_EQ(rec, conf) << "drive " << i;
    EXPECT_EQ(h.uuid_low, cfg.uuid_low());
  }
  // Key material stays out of the daemon's log.
  std::string log;
  ASSERT_TRUE(sim::ReadFile(root_ + "/daemon.log", &log));
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos);

  // No create or edit call follows, so the PDs, VDs and key entry reported now come from what the
  // first process left under the root.
  daemon_->Start();
  tvapi::PhysicalDriveListReply after = Pds();
  ASSERT_EQ(after.physical_drives_size(), before.physical_drives_size());
  for (int i = 0; i < after.physical_drives_size(); ++i) {
    EXPECT_EQ(after.physical_drives(i).guid(), before.physical_drives(i).guid());
    EXPECT_EQ(after.physical_drives(i).dg_id(), before.physical_drives(i).dg_id());
    EXPECT_EQ(after.physical_drives(i).uuid(), before.physical_drives(i).uuid());
  }
  EXPECT_EQ(after.physical_drives(3).state(), tvapi::PDS_HOTSPARE);
  auto& api2 = daemon_->api();
  tvapi::VirtualDriveListRequest vl;
  vl.set_all(true);
  tvapi::VirtualDriveListReply vlr;
  ASSERT_TRUE(
      Call([&](auto* c, auto& q, auto* r) { return api2.VirtualDriveList(c, q, r); }, vl, &vlr)
          .ok());
  EXPECT_EQ(vlr.virtual_drives_size(), 2);
  tvapi::ConfigDescribeRequest cd;
  cd.set_type(tvapi::CT_SED);
  tvapi::ConfigDescribeReply cdr;
  ASSERT_TRUE(
      Call([&](auto* c, auto& q, auto* r) { return api2.ConfigDescribe(c, q, r); }, cd, &cdr).ok());
  ASSERT_EQ(cdr.sed_reply().guids_size(), 1);
  tvapi::EventListRequest el;
  tvapi::EventListReply elr;
  ASSERT_TRUE(
      Call([&](auto* c, auto& q, auto* r) { return api2.EventList(c, q, r); }, el, &elr).ok());
  EXPECT_GT(elr.event_list_size(), 10);
}

TEST_F(RestartTest, InjectedFaultsAndDelays) {
  // Each flag names an RPC: --fail adds a status code and, after the colon, its message; --delay
  // adds milliseconds. The message may hold spaces because execv passes arguments without a shell.
  daemon_->Start({"--fail", "DriveGroupList=UNAVAILABLE:controller reset in progress", "--delay",
                  "PhysicalDriveListID=300"});
  auto& api = daemon_->api();
  tvapi::DriveGroupListRequest req;
  tvapi::DriveGroupListReply rep;
  grpc::Status st =
      Call([&](auto* c, auto& q, auto* r) { return api.DriveGroupList(c, q, r); }, req, &rep);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(st.error_message(), "controller reset in progress");
  auto t0 = std::chrono::steady_clock::now();
  tvapi::PhysicalDriveListIDRequest ireq;
  tvapi::PhysicalDriveListIDReply irep;
  EXPECT_TRUE(
      Call([&](auto* c, auto& q, auto* r) { return api.PhysicalDriveListID(c, q, r); }, ireq, &irep)
          .ok());
  // Only a lower bound is checked, so extra time on a slow machine does not matter.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
}

}  // namespace
