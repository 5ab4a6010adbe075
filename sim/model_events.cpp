// The event log as clients see it.
#include "model.h"

namespace sim {

// An end time of 0 skips the order check, and equal start and end times pass. Both refusals return
// before rep is written.
Status Model::EventListEncoded(const tvapi::EventListRequest& req, std::string* rep) {
  if (req.endtime() != 0 && req.starttime() > req.endtime()) {
    return InvalidArgument(Fmt("start time %llu is after end time %llu",
                               static_cast<unsigned long long>(req.starttime()),
                               static_cast<unsigned long long>(req.endtime())));
  }
  if (!tvapi::EventSeverity_IsValid(req.severity())) {
    return InvalidArgument(Fmt("unknown severity %d", static_cast<int>(req.severity())));
  }
  *rep = events_.ListEncoded(req);
  return Status::Ok();
}

Status Model::EventDelete(const tvapi::EventDeleteRequest& req, tvapi::Void*) {
  size_t dropped = 0;
  Status st = events_.Delete(req.epoch(), req.entries(), &dropped);
  if (!st.ok()) return st;
  // Logged after the deletion has succeeded, so this event cannot be among the entries it counts;
  // a refused deletion logs nothing.
  Emit(tvapi::EVS_INFO, kEvEventsDeleted, {{"count", std::to_string(dropped)}});
  return Status::Ok();
}

}  // namespace sim
