/*
 * Runs the machinery around one Model: fault injection, the periodic tick, saving and event
 * logging. The model's version is noted before a piece of work and compared afterwards, which
 * decides whether the Store is written; events newer than the last logged id then go to standard
 * error. Functions ending in Locked expect the caller to hold mu_. Delays and detached threads
 * have mutexes of their own, so waiting on them does not block the model.
 */
#include "service.h"

#include "tvapi/ping_mask.h"

namespace sim {

// Events already in the log count as logged, so a restart does not print them again. The model and
// the store are held by pointer and must outlive the service.
Service::Service(Model* model, Store* store, Faults faults)
    : model_(model), store_(store), faults_(std::move(faults)) {
  const EventLog& events = model_->events();
  logged_event_id_ = events.empty() ? 0 : events.IdAt(events.size() - 1);
  last_save_ = std::chrono::steady_clock::now();
}

Service::~Service() {
  StopTicker();
  std::unique_lock<std::mutex> lock(detached_mu_);
  // Detached threads use this object's members, so those must not go away before the last thread
  // has finished.
  detached_done_.wait(lock, [this] { return detached_ == 0; });
}

void Service::Detach(std::function<void()> work) {
  {
    // Counting happens before the thread starts; otherwise the destructor could see 0 while work
    // is about to begin.
    std::lock_guard<std::mutex> lock(detached_mu_);
    ++detached_;
  }
  std::thread([this, work = std::move(work)] {
    work();
    std::lock_guard<std::mutex> lock(detached_mu_);
    --detached_;
    detached_done_.notify_all();
  }).detach();
}

void Service::EndDelays() {
  {
    // Setting the flag under the mutex keeps a waiter from missing the wake-up between its test
    // and its sleep.
    std::lock_guard<std::mutex> lock(delays_mu_);
    delays_ended_ = true;
  }
  delays_end_.notify_all();
}

// Null means that the call may go on. The delay is served first, then the configured failure is
// looked up.
const InjectedFailure* Service::Inject(const char* method) {
  if (int ms = faults_.DelayFor(method)) {
    std::fprintf(stderr, "tolva_server: %s: delaying %d ms\n", method, ms);
    std::unique_lock<std::mutex> lock(delays_mu_);
    if (delays_end_.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return delays_ended_; })) {
      // This is static because its address is returned. Code 14 is gRPC's UNAVAILABLE.
      static const InjectedFailure kStopping{14, "the daemon is stopping"};
      std::fprintf(stderr, "tolva_server: %s: delay cut short: %s\n", method,
                   kStopping.message.c_str());
      return &kStopping;
    }
  }
  const InjectedFailure* f = faults_.FailureFor(method);
  if (f) {
    std::fprintf(stderr, "tolva_server: %s: injected code %d: %s\n", method, f->code,
                 f->message.c_str());
  }
  return f;
}

std::string Service::SaveLocked() {
  std::string err = store_->Save(model_);
  if (!err.empty())
    std::fprintf(stderr, "tolva_server: cannot save the configuration: %s\n", err.c_str());
  // The time moves on even after a failed save, so the ticker's 15-second wait starts again.
  last_save_ = std::chrono::steady_clock::now();
  return err;
}

void Service::LogNewEventsLocked() {
  const EventLog& events = model_->events();
  // Events taken back by a failed save were never logged; the newest logged one may be gone too.
  if (events.empty()) return;
  size_t i = events.size();
  // If the mark is 12 and a rollback leaves 10 as the newest event, the mark drops to 10, so a
  // later event 11 is still logged.
  if (events.IdAt(i - 1) < logged_event_id_) logged_event_id_ = events.IdAt(i - 1);
  // New events are at the end of the log.
  while (i > 0 && events.IdAt(i - 1) > logged_event_id_) --i;
  for (; i < events.size(); ++i) {
    tvapi::EventInfo ev = events.At(i);
    std::string sev = tvapi::EventSeverity_Name(ev.severity()).substr(4);
    std::fprintf(stderr, "tolva_server: event %llu [%s] %s\n",
                 static_cast<unsigned long long>(ev.id()), sev.c_str(), RenderEvent(ev).c_str());
    logged_event_id_ = ev.id();
  }
}

// Unlike Serve, this does not roll back: when the save fails, the model keeps the change.
void Service::AfterChangeLocked(uint64_t before) {
  if (model_->version() != before) SaveLocked();
  LogNewEventsLocked();
}

void Service::Note(tvapi::EventSeverity severity, uint64_t type, const EventKeys& keys) {
  std::lock_guard<std::mutex> lock(mu_);
  uint64_t before = model_->version();
  model_->Emit(severity, type, keys);
  AfterChangeLocked(before);
}

void Service::StartTicker() {
  // The flag must be cleared before the thread starts, or the loop could end at once.
  stop_ = false;
  ticker_ = std::thread([this] { TickerLoop(); });
}

// Calling this twice is harmless, as a joined thread is no longer joinable. The caller must not
// hold mu_, because the ticker may be waiting for it.
void Service::StopTicker() {
  stop_ = true;
  if (ticker_.joinable()) ticker_.join();
}

void Service::TickerLoop() {
  while (!stop_) {
    // The sleep comes before the lock, so requests can run between passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::lock_guard<std::mutex> lock(mu_);
    uint64_t before = model_->version();
    model_->Tick();
    // Progress positions are saved now and then, so a restart resumes close to where it was.
    if (model_->version() == before && model_->Busy() &&
        std::chrono::steady_clock::now() - last_save_ > std::chrono::seconds(15)) {
      model_->Touch();
    }
    AfterChangeLocked(before);
  }
}

// This bypasses Serve and takes no mu_, so a slow save does not hold it up.
grpc::Status Service::Version(grpc::ServerContext*, const tvapi::VersionRequest*,
                              tvapi::VersionReply* rep) {
  if (const InjectedFailure* f = Inject("Version")) {
    return grpc::Status(static_cast<grpc::StatusCode>(f->code), f->message);
  }
  rep->set_product_line(kProductLine);
  rep->set_server_version(kServerVersion);
  rep->set_kmod_version(kKmodVersion);
  rep->set_uuid_low(model_->uuid_low());
  rep->set_uuid_high(model_->uuid_high());
  return grpc::Status::OK;
}

grpc::Status Service::Ping(grpc::ServerContext*, const tvapi::PingRequest* req,
                           tvapi::PingReply* rep) {
  if (const InjectedFailure* f = Inject("Ping")) {
    return grpc::Status(static_cast<grpc::StatusCode>(f->code), f->message);
  }
  // XOR with the same mask gives the seed back: seed 5 and mask 3 make 6, and 6 with 3 makes 5
  // again.
  rep->set_seed(req->seed() ^ ping_mask_);
  return grpc::Status::OK;
}

}  // namespace sim
