#include "tvapi/raw_call.h"

#include <grpcpp/channel.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/support/byte_buffer.h>

#include <vector>

namespace tvapi {

RawReply::RawReply() = default;
RawReply::~RawReply() = default;
RawReply::RawReply(RawReply&&) noexcept = default;
RawReply& RawReply::operator=(RawReply&&) noexcept = default;

base::MaybeError CallRaw(const char* method, const google::protobuf::MessageLite& req,
                         RawReply* rep, std::chrono::milliseconds timeout) {
  if (!GetAPIClient()) {
    return base::Error::Status(static_cast<uint32_t>(grpc::StatusCode::UNAVAILABLE),
                               "TOLVA service is not running");
  }
  std::string request = req.SerializeAsString();
  grpc::Slice request_slice(request);
  grpc::ByteBuffer request_buffer(&request_slice, 1);

  grpc::GenericStub stub(GetAPIChannel());
  grpc::ClientContext ctx;
  ctx.set_deadline(CallDeadline(timeout));
  grpc::CompletionQueue cq;
  auto call = stub.PrepareUnaryCall(&ctx, method, request_buffer, &cq);
  call->StartCall();
  grpc::ByteBuffer reply;
  grpc::Status status;
  call->Finish(&reply, &status, nullptr);
  void* tag = nullptr;
  bool ok = false;
  cq.Next(&tag, &ok);
  cq.Shutdown();
  while (cq.Next(&tag, &ok)) {
  }
  if (!status.ok()) return StatusError(status);

  if (!reply.Dump(&rep->slices_).ok()) {
    return base::Error::Status(static_cast<uint32_t>(grpc::StatusCode::INTERNAL),
                               "Failed to parse server response");
  }
  std::vector<std::string_view> pieces;
  pieces.reserve(rep->slices_.size());
  for (const grpc::Slice& s : rep->slices_)
    pieces.emplace_back(reinterpret_cast<const char*>(s.begin()), s.size());
  rep->segments_ = Segments(std::move(pieces));
  return std::nullopt;
}

}  // namespace tvapi
