// Calls whose reply is taken as its encoded bytes, for replies too large to hold comfortably as
// message objects (the event log).
#pragma once

#include <google/protobuf/message_lite.h>

#include <chrono>
#include <memory>
#include <vector>

#include "base/error.h"
#include "tvapi/client.h"
#include "tvapi/event_reply.h"

namespace grpc {
class Slice;
}

namespace tvapi {

// The encoded bytes of a reply, kept in the pieces in which they arrived (joining them would hold
// a large reply twice).
class RawReply {
 public:
  RawReply();
  ~RawReply();
  RawReply(RawReply&&) noexcept;
  RawReply& operator=(RawReply&&) noexcept;

  const Segments& bytes() const { return segments_; }

 private:
  friend base::MaybeError CallRaw(const char*, const google::protobuf::MessageLite&, RawReply*,
                                  std::chrono::milliseconds);
  std::vector<grpc::Slice> slices_;
  Segments segments_;
};

// Calls `method` ("/tvapi.TolvaAPI/EventList") with `req` on the process's connection under its
// own deadline, as Call does; the reply's bytes go to *rep. A failed call becomes a status error
// with its code and message.
base::MaybeError CallRaw(const char* method, const google::protobuf::MessageLite& req,
                         RawReply* rep, std::chrono::milliseconds timeout = kCallTimeout);

}  // namespace tvapi
