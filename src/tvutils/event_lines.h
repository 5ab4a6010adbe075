// The daemon's events as the tools show them: one line each, "[local time][SEVERITY] message",
// the message filled in from the localisation file, listed in the order of time and ID. A log may
// hold a great many events, so a reply is kept as it arrived and each event is read and rendered
// from its bytes while the output is written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "tolvaapi.pb.h"
#include "tvapi/event_reply.h"
#include "tvapi/raw_call.h"
#include "tvoutput/json_encode.h"
#include "tvutils/event_l10n.h"

namespace tvutils {

// "INFO", "WARNING", "ERROR", "CRITICAL", "FATAL"; "UNKNOWN" for any other value.
std::string_view EventSeverityName(int32_t severity);

// The severity a listing asks for, from the operator's word in any case: "" (all), "info",
// "warn" or "warning", "critical", "fatal". Nullopt for any other word.
std::optional<tvapi::EventSeverity> EventSeverityFilter(std::string word);

// One rendered event.
struct EventRecord {
  uint64_t Id = 0;
  uint64_t Epoch = 0;
  std::string_view Severity;
  uint64_t MessageVersion = 0;
  uint64_t EventType = 0;
  std::string Message;  // the whole line

  static constexpr auto Fields() {
    using base::Field;
    using T = EventRecord;
    return std::tuple{Field("Id", &T::Id),
                      Field("Epoch", &T::Epoch),
                      Field("Severity", &T::Severity),
                      Field("MessageVersion", &T::MessageVersion),
                      Field("EventType", &T::EventType),
                      Field("Message", &T::Message)};
  }
};

// Renders events through the localisation entries, which must outlive it.
class EventRenderer {
 public:
  explicit EventRenderer(const TolvaEventMap& l10n);

  // "[time][SEVERITY] body": the body is the "detail" value of an event of type 0 (taken as it
  // is), else the template of the event's type and message version with its placeholders filled
  // from the event's named values; empty when there is no such template.
  void Render(const tvapi::EventView& ev, EventRecord* out) const;

 private:
  std::unordered_map<uint64_t, const TolvaEvent*> by_code_;
};

// The events of one EventList reply in listing order, rendered one at a time.
class EventLines {
 public:
  using value_type = EventRecord;

  EventLines(tvapi::RawReply reply, const TolvaEventMap& l10n);

  // Checks the reply and orders it; false when it is not a well-formed EventListReply.
  bool Prepare();

  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }

  void ForEach(const std::function<void(const EventRecord&)>& fn) const;
  // The same, with each event itself, for its named values.
  void ForEachWithView(
      const std::function<void(const EventRecord&, const tvapi::EventView&)>& fn) const;

 private:
  tvapi::RawReply reply_;
  EventRenderer renderer_;
  size_t count_ = 0;
  std::vector<tvapi::EventRef> order_;  // empty when the reply's order is the listing's
};

}  // namespace tvutils
