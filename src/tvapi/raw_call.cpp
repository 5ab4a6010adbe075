/*
 * Fetches the event list as undecoded bytes and exposes them as views over the slices that hold
 * them. With a channel, CallEventList sends the encoded request by method name through a generic
 * stub; without one, it makes the typed call and encodes that reply again. Both routes end in
 * RawReply::Take, and on an error the caller's reply is left untouched.
 */
#include "tvapi/raw_call.h"

#include <grpcpp/channel.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/support/byte_buffer.h>

#include <vector>

#include "tvapi/client.h"

namespace tvapi {
namespace {

constexpr const char* kEventListMethod = "/tvapi.TolvaAPI/EventList";

}  // namespace

// Defaulted here, not in the header, because grpc::Slice is only forward-declared there.
RawReply::RawReply() = default;
RawReply::~RawReply() = default;
RawReply::RawReply(RawReply&&) noexcept = default;
RawReply& RawReply::operator=(RawReply&&) noexcept = default;

void RawReply::Take(std::vector<grpc::Slice> slices) {
  // The slices must reach their final place before views are made: a short slice keeps its bytes
  // inside the Slice object itself, so views of the argument's elements could dangle.
  slices_ = std::move(slices);
  std::vector<std::string_view> pieces;
  pieces.reserve(slices_.size());
  for (const grpc::Slice& s : slices_)
    pieces.emplace_back(reinterpret_cast<const char*>(s.begin()), s.size());
  segments_ = Segments(std::move(pieces));
}

base::MaybeError Client::CallEventList(const EventListRequest& req, RawReply* rep,
                                       std::chrono::milliseconds timeout) {
  if (!Stub()) return NotRunning();
  if (!channel_) {
    // A client over a given stub has no connection to read bytes from: the typed reply is
    // encoded instead.
    EventListReply typed;
    if (auto err = Call(&Api::EventList, req, &typed, timeout)) return err;
    std::vector<grpc::Slice> slices;
    slices.emplace_back(typed.SerializeAsString());
    rep->Take(std::move(slices));
    return std::nullopt;
  }
  std::string request = req.SerializeAsString();
  grpc::Slice request_slice(request);
  grpc::ByteBuffer request_buffer(&request_slice, 1);

  grpc::GenericStub stub(channel_);
  grpc::ClientContext ctx;
  ctx.set_deadline(CallDeadline(timeout));
  grpc::CompletionQueue cq;
  auto call = stub.PrepareUnaryCall(&ctx, kEventListMethod, request_buffer, &cq);
  call->StartCall();
  grpc::ByteBuffer reply;
  grpc::Status status;
  call->Finish(&reply, &status, nullptr);
  void* tag = nullptr;
  bool ok = false;
  cq.Next(&tag, &ok);
  // Finish was the only tagged operation, so its result is already in. A completion queue must be
  // shut down and drained before it is destroyed.
  cq.Shutdown();
  while (cq.Next(&tag, &ok)) {
  }
  if (!status.ok()) return StatusError(status);

  std::vector<grpc::Slice> slices;
  if (!reply.Dump(&slices).ok()) {
    return base::Error::Status(static_cast<uint32_t>(grpc::StatusCode::INTERNAL),
                               "Failed to parse server response");
  }
  rep->Take(std::move(slices));
  return std::nullopt;
}

}  // namespace tvapi
