// Service methods: Events, consistency check, LED and SED settings.
#include "service.h"

namespace sim {

// An edit that leaves the model's version unchanged is answered without a save.
grpc::Status Service::ConfigEdit(grpc::ServerContext*, const tvapi::ConfigEditRequest* req,
                                 tvapi::ConfigEditReply* rep) {
  return Serve("ConfigEdit", *req, rep, &Model::ConfigEdit);
}

grpc::Status Service::ConfigDescribe(grpc::ServerContext*, const tvapi::ConfigDescribeRequest* req,
                                     tvapi::ConfigDescribeReply* rep) {
  return Serve("ConfigDescribe", *req, rep, &Model::ConfigDescribe);
}

// The snapshot taken before the call is what brings the configuration back if the deletion cannot
// be saved.
grpc::Status Service::ConfigDelete(grpc::ServerContext*, const tvapi::ConfigDeleteRequest* req,
                                   tvapi::ConfigDeleteReply* rep) {
  return Serve("ConfigDelete", *req, rep, &Model::ConfigDelete);
}

// Only decoding happens on gRPC's thread. The reactor is returned at once, and the detached thread
// completes the call later through Finish.
grpc::ServerUnaryReactor* Service::EventList(grpc::CallbackServerContext* ctx,
                                             const grpc::ByteBuffer* req, grpc::ByteBuffer* rep) {
  grpc::ServerUnaryReactor* reactor = ctx->DefaultReactor();
  tvapi::EventListRequest request;
  // Deserializing consumes the buffer it reads and `req` is const, so a copy is used.
  grpc::ByteBuffer copy(*req);
  if (!grpc::SerializationTraits<tvapi::EventListRequest>::Deserialize(&copy, &request).ok()) {
    reactor->Finish(grpc::Status(grpc::StatusCode::INTERNAL, "cannot decode the request"));
    return reactor;
  }
  // The reply buffer and the reactor stay valid until Finish.
  Detach([this, reactor, request, rep] {
    // The reply's bytes move into the slice that carries them.
    auto* bytes = new std::string;
    Model* model = model_;
    // The closure owns its copy of the request, since the handler's local is gone by the time this
    // runs. This form of Serve knows no reply to clear, so `bytes` is dealt with below.
    grpc::Status st = Serve(
        "EventList", [model, &request, bytes] { return model->EventListEncoded(request, bytes); });
    if (st.ok()) {
      // From here the slice owns the string and deletes it when its last reference goes, so the
      // success path must not delete it.
      grpc::Slice slice(
          bytes->data(), bytes->size(), [](void* p) { delete static_cast<std::string*>(p); },
          bytes);
      *rep = grpc::ByteBuffer(&slice, 1);
    } else {
      // No slice was made, so nothing else would free the string.
      delete bytes;
    }
    // The reply must be filled before this call, and neither it nor the reactor may be touched
    // afterwards.
    reactor->Finish(st);
  });
  return reactor;
}

// A detached EventList takes the same mu_, so it encodes the log either before or after the
// deletion, not halfway through.
grpc::Status Service::EventDelete(grpc::ServerContext*, const tvapi::EventDeleteRequest* req,
                                  tvapi::Void* rep) {
  return Serve("EventDelete", *req, rep, &Model::EventDelete);
}

// The reply type is Void, so the outcome, including a failed save, reaches the client in the
// status.
grpc::Status Service::CCSetScheduleMode(grpc::ServerContext*,
                                        const tvapi::CCSetScheduleModeRequest* req,
                                        tvapi::Void* rep) {
  return Serve("CCSetScheduleMode", *req, rep, &Model::CcSetScheduleMode);
}

grpc::Status Service::CCSetPolicy(grpc::ServerContext*, const tvapi::CCSetPolicyRequest* req,
                                  tvapi::Void* rep) {
  return Serve("CCSetPolicy", *req, rep, &Model::CcSetPolicy);
}

// The model's method spells its name with "Dgs", while the string keeps the RPC's spelling for
// fault lookup and logs.
grpc::Status Service::CCSetExcludedDGs(grpc::ServerContext*,
                                       const tvapi::CCSetExcludedDGsRequest* req,
                                       tvapi::Void* rep) {
  return Serve("CCSetExcludedDGs", *req, rep, &Model::CcSetExcludedDgs);
}

// Serve expects a request argument in every Model method it is given, so the Void message is
// passed through like any other.
grpc::Status Service::CCDescribe(grpc::ServerContext*, const tvapi::Void* req,
                                 tvapi::CCDescribeReply* rep) {
  return Serve("CCDescribe", *req, rep, &Model::CcDescribe);
}

grpc::Status Service::CCStartManualTask(grpc::ServerContext*,
                                        const tvapi::CCStartManualTaskRequest* req,
                                        tvapi::Void* rep) {
  return Serve("CCStartManualTask", *req, rep, &Model::CcStartManualTask);
}

// A start and a stop that arrive together run one after the other, in the order in which they get
// mu_.
grpc::Status Service::CCStopCurrentTask(grpc::ServerContext*, const tvapi::Void* req,
                                        tvapi::Void* rep) {
  return Serve("CCStopCurrentTask", *req, rep, &Model::CcStopCurrentTask);
}

}  // namespace sim
