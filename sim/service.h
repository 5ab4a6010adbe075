// The simulated management daemon's gRPC service. Every method that the tool calls is served
// from one Model behind one mutex; a change is persisted before the reply goes out.
#pragma once

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "faults.h"
#include "model.h"
#include "persistence.h"
#include "tolvaapi.grpc.pb.h"
#include "tvapi/ping_mask.h"

namespace sim {

// Texts the daemon reports about itself.
inline constexpr const char* kProductLine = "Vantorix";
inline constexpr const char* kServerVersion = "2.4.1-sim";
inline constexpr const char* kKmodVersion = "2.4.1-sim";
// What `tolva_server.exe -v` prints.
inline constexpr const char* kVersionText =
    "tolva_server.exe Vantorix 2.4.1-sim (simulated daemon)\n";

// EventList answers with the log's encoded events as they are kept (a raw method), so a large
// log is copied once into the reply instead of being built as messages and encoded again. It is a
// callback method, and gRPC's callback threads also move every connection's bytes: a handler that
// waits there (for the model's lock, behind a save, or to encode a large log) stalls every other
// call and connection with it, pings and dials included. Its work runs on a thread of its own.
class Service final
    : public tvapi::TolvaAPI::WithRawCallbackMethod_EventList<tvapi::TolvaAPI::Service> {
 public:
  Service(Model* model, Store* store, Faults faults);
  ~Service() override;

  // Moves background progress along once a second and saves what it changed.
  void StartTicker();
  void StopTicker();
  // The daemon is stopping: calls waiting out an injected delay end at once, and those delayed
  // from now on do not wait; they answer UNAVAILABLE without touching the model.
  void EndDelays();
  // The mask a ping reply combines with a request's seed; tests set another to play a foreign
  // service.
  void set_ping_mask(uint32_t mask) { ping_mask_ = mask; }
  // Appends an event and saves, under the lock (start and stop of the daemon).
  void Note(tvapi::EventSeverity severity, uint64_t type, const EventKeys& keys);

  grpc::Status Version(grpc::ServerContext* ctx, const tvapi::VersionRequest* req,
                       tvapi::VersionReply* rep) override;
  grpc::Status Ping(grpc::ServerContext* ctx, const tvapi::PingRequest* req,
                    tvapi::PingReply* rep) override;

#define TV_SIM_METHOD(Name, Req, Rep) \
  grpc::Status Name(grpc::ServerContext* ctx, const Req* req, Rep* rep) override;
  TV_SIM_METHOD(NVMeDriveList, tvapi::NVMeDriveListRequest, tvapi::NVMeDriveListReply)
  TV_SIM_METHOD(NVMeDriveListPath, tvapi::NVMeDriveListPathRequest, tvapi::NVMeDriveListPathReply)
  TV_SIM_METHOD(PhysicalDriveCreate, tvapi::PhysicalDriveCreateRequest,
                tvapi::PhysicalDriveCreateReply)
  TV_SIM_METHOD(PhysicalDriveList, tvapi::PhysicalDriveListRequest, tvapi::PhysicalDriveListReply)
  TV_SIM_METHOD(PhysicalDriveListID, tvapi::PhysicalDriveListIDRequest,
                tvapi::PhysicalDriveListIDReply)
  TV_SIM_METHOD(PhysicalDriveDescribe, tvapi::PhysicalDriveDescribeRequest,
                tvapi::PhysicalDriveDescribeReply)
  TV_SIM_METHOD(PhysicalDriveDelete, tvapi::PhysicalDriveDeleteRequest,
                tvapi::PhysicalDriveDeleteReply)
  TV_SIM_METHOD(PhysicalDriveReplace, tvapi::PhysicalDriveReplaceRequest,
                tvapi::PhysicalDriveReplaceReply)
  TV_SIM_METHOD(PhysicalDriveEdit, tvapi::PhysicalDriveEditRequest, tvapi::PhysicalDriveEditReply)
  TV_SIM_METHOD(DriveGroupCreate, tvapi::DriveGroupCreateRequest, tvapi::DriveGroupCreateReply)
  TV_SIM_METHOD(DriveGroupEdit, tvapi::DriveGroupEditRequest, tvapi::DriveGroupEditReply)
  TV_SIM_METHOD(DriveGroupList, tvapi::DriveGroupListRequest, tvapi::DriveGroupListReply)
  TV_SIM_METHOD(DriveGroupListID, tvapi::DriveGroupListIDRequest, tvapi::DriveGroupListIDReply)
  TV_SIM_METHOD(DriveGroupDescribe, tvapi::DriveGroupDescribeRequest,
                tvapi::DriveGroupDescribeReply)
  TV_SIM_METHOD(DriveGroupDelete, tvapi::DriveGroupDeleteRequest, tvapi::DriveGroupDeleteReply)
  TV_SIM_METHOD(VirtualDriveCreate, tvapi::VirtualDriveCreateRequest,
                tvapi::VirtualDriveCreateReply)
  TV_SIM_METHOD(VirtualDriveList, tvapi::VirtualDriveListRequest, tvapi::VirtualDriveListReply)
  TV_SIM_METHOD(VirtualDriveListID, tvapi::VirtualDriveListIDRequest,
                tvapi::VirtualDriveListIDReply)
  TV_SIM_METHOD(VirtualDriveDescribe, tvapi::VirtualDriveDescribeRequest,
                tvapi::VirtualDriveDescribeReply)
  TV_SIM_METHOD(VirtualDriveDelete, tvapi::VirtualDriveDeleteRequest,
                tvapi::VirtualDriveDeleteReply)
  TV_SIM_METHOD(ConfigEdit, tvapi::ConfigEditRequest, tvapi::ConfigEditReply)
  TV_SIM_METHOD(ConfigDescribe, tvapi::ConfigDescribeRequest, tvapi::ConfigDescribeReply)
  TV_SIM_METHOD(ConfigDelete, tvapi::ConfigDeleteRequest, tvapi::ConfigDeleteReply)
  TV_SIM_METHOD(EventDelete, tvapi::EventDeleteRequest, tvapi::Void)
  TV_SIM_METHOD(CCSetScheduleMode, tvapi::CCSetScheduleModeRequest, tvapi::Void)
  TV_SIM_METHOD(CCSetPolicy, tvapi::CCSetPolicyRequest, tvapi::Void)
  TV_SIM_METHOD(CCSetExcludedDGs, tvapi::CCSetExcludedDGsRequest, tvapi::Void)
  TV_SIM_METHOD(CCDescribe, tvapi::Void, tvapi::CCDescribeReply)
  TV_SIM_METHOD(CCStartManualTask, tvapi::CCStartManualTaskRequest, tvapi::Void)
  TV_SIM_METHOD(CCStopCurrentTask, tvapi::Void, tvapi::Void)
#undef TV_SIM_METHOD
  grpc::ServerUnaryReactor* EventList(grpc::CallbackServerContext* ctx, const grpc::ByteBuffer* req,
                                      grpc::ByteBuffer* rep) override;

 private:
  uint32_t ping_mask_ = tvapi::kPingMask;
  // Fault injection for `method`: waits its delay, then returns its failure if it has one.
  const InjectedFailure* Inject(const char* method);
  // Runs `work` on a thread of its own, away from gRPC's threads; the destructor waits for every
  // such thread to end.
  void Detach(std::function<void()> work);

  // Serves one request through the model: faults, lock, progress, the call, persistence, log.
  template <class Req, class Rep>
  grpc::Status Serve(const char* method, const Req& req, Rep* rep,
                     Status (Model::*fn)(const Req&, Rep*)) {
    // The model by value: the closure holds no `this` (GCC's vptr sanitizer misreads one).
    Model* model = model_;
    grpc::Status st = Serve(method, [model, fn, &req, rep] { return (model->*fn)(req, rep); });
    if (!st.ok()) rep->Clear();
    return st;
  }

  // Serves one request: `call` runs under the lock after progress was moved on, and returns the
  // model's answer.
  template <class Call>
  grpc::Status Serve(const char* method, Call&& call) {
    if (const InjectedFailure* f = Inject(method)) {
      return grpc::Status(static_cast<grpc::StatusCode>(f->code), f->message);
    }
    std::lock_guard<std::mutex> lock(mu_);
    model_->Tick();
    Model::Snapshot snapshot = model_->TakeSnapshot();
    uint64_t before = model_->version();
    Status st = call();
    // A change is acknowledged only once it is saved; one that cannot be saved is taken back, and
    // the call fails.
    if (model_->version() != before) {
      std::string err = SaveLocked();
      if (!err.empty()) {
        model_->Rollback(std::move(snapshot));
        store_->Revert(*model_);
        st = Internal("cannot save the configuration: " + err);
      }
    }
    if (st.ok()) {
      std::fprintf(stderr, "tolva_server: %s: OK\n", method);
    } else {
      std::fprintf(stderr, "tolva_server: %s: code %d: %s\n", method, static_cast<int>(st.code),
                   st.message.c_str());
    }
    LogNewEventsLocked();
    return st.ok() ? grpc::Status::OK
                   : grpc::Status(static_cast<grpc::StatusCode>(st.code), st.message);
  }

  // Logs new events and saves when the model changed since `before`; a failed save is logged.
  void AfterChangeLocked(uint64_t before);
  // Writes the daemon's events that were not logged yet to its standard error.
  void LogNewEventsLocked();
  // Saves the model; returns "" or the error, which is also logged.
  std::string SaveLocked();
  void TickerLoop();

  Model* model_;
  Store* store_;
  Faults faults_;
  std::mutex mu_;
  uint64_t logged_event_id_ = 0;
  std::chrono::steady_clock::time_point last_save_;
  std::thread ticker_;
  std::atomic<bool> stop_{false};
  std::mutex delays_mu_;
  std::condition_variable delays_end_;
  bool delays_ended_ = false;  // under delays_mu_
  std::mutex detached_mu_;
  std::condition_variable detached_done_;
  int detached_ = 0;  // threads of Detach still running
};

}  // namespace sim
