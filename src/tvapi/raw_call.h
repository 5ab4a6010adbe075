// A reply taken as its encoded bytes, for replies too large to hold comfortably as message objects
// (the event log); Client::CallEventList fills it.
#pragma once

#include <vector>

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
  friend class Client;
  // Takes `slices` as the reply's bytes.
  void Take(std::vector<grpc::Slice> slices);

  std::vector<grpc::Slice> slices_;
  Segments segments_;
};

}  // namespace tvapi
