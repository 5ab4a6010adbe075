/*
 * Turns a raw event reply into printable records, ordered by epoch and then ID. EventLines keeps
 * the reply, and Prepare must succeed before the ForEach calls: it counts the events and builds a
 * sorted index if the reply is out of order. The walk then has EventRenderer fill one shared
 * record per event from the event's view and the message templates, and passes it to the callback.
 */
#include "tvutils/event_lines.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/time_text.h"

namespace tvutils {
namespace {

std::string DecimalText(uint64_t v) {
  // The largest uint64_t has 20 digits, so the buffer cannot run out; to_chars adds no NUL.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

}  // namespace

std::string_view EventSeverityName(int32_t severity) {
  switch (severity) {
    case tvapi::EVS_INFO:
      return "INFO";
    case tvapi::EVS_WARN:
      return "WARNING";
    case tvapi::EVS_ERROR:
      return "ERROR";
    case tvapi::EVS_CRITICAL:
      return "CRITICAL";
    case tvapi::EVS_FATAL:
      return "FATAL";
    default:
      return "UNKNOWN";
  }
}

std::optional<tvapi::EventSeverity> EventSeverityFilter(std::string word) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (word.empty()) return tvapi::EVS_ALL;
  if (word == "info") return tvapi::EVS_INFO;
  if (word == "warn" || word == "warning") return tvapi::EVS_WARN;
  if (word == "critical") return tvapi::EVS_CRITICAL;
  if (word == "fatal") return tvapi::EVS_FATAL;
  return std::nullopt;
}

EventRenderer::EventRenderer(const TolvaEventMap& l10n) {
  for (const auto& [code, entry] : l10n) {
    // Stores pointers into `l10n`, so that map must outlive the renderer and keep its entries.
    // Negative codes are left out, since the cast would turn -1 into a huge event type.
    if (entry.Code >= 0) by_code_[static_cast<uint64_t>(entry.Code)] = &entry;
  }
}

void EventRenderer::Render(const tvapi::EventView& ev, EventRecord* info) const {
  info->Id = ev.id();
  info->Epoch = ev.epoch();
  info->Severity = EventSeverityName(ev.severity());
  info->MessageVersion = ev.message_version();
  info->EventType = ev.event_type();
  std::string& line = info->Message;
  // The record is reused from one event to the next, so the old message must go first.
  line.clear();
  line += '[';
  line += common::TimeText(static_cast<int64_t>(ev.epoch()));
  line += "][";
  line += info->Severity;
  line += "] ";
  if (ev.event_type() == 0) {
    // The whole text travels in "detail", with no placeholder filling.
    if (auto detail = ev.Key("detail")) line += *detail;
    return;
  }
  auto entry = by_code_.find(ev.event_type());
  // Without a template for the type or version, the message is just the time and severity prefix.
  if (entry == by_code_.end()) return;
  // Versions are keyed by text, so version 2 is found under "2" but not under "02".
  auto tmpl = entry->second->Messages.find(DecimalText(ev.message_version()));
  if (tmpl == entry->second->Messages.end()) return;
  AppendParseAndReplace(line, tmpl->second, [&](std::string_view name) { return ev.Key(name); });
}

EventLines::EventLines(tvapi::RawReply reply, const TolvaEventMap& l10n)
    : reply_(std::move(reply)), renderer_(l10n) {}

bool EventLines::Prepare() {
  bool sorted = false;
  if (!tvapi::ScanEventList(reply_.bytes(), &count_, &sorted)) return false;
  // A sorted reply needs no index; `order_` stays empty, which ForEachWithView takes as the sign
  // to walk the reply directly. Called before Prepare, it would therefore use reply order.
  if (!sorted) {
    order_ = tvapi::IndexEventList(reply_.bytes());
    // Equal epoch and ID keep their reply order: the offset grows along the reply.
    std::sort(order_.begin(), order_.end(), [](const tvapi::EventRef& a, const tvapi::EventRef& b) {
      if (a.epoch != b.epoch) return a.epoch < b.epoch;
      if (a.id != b.id) return a.id < b.id;
      return a.offset < b.offset;
    });
  }
  return true;
}

void EventLines::ForEach(const std::function<void(const EventRecord&)>& fn) const {
  ForEachWithView([&](const EventRecord& info, const tvapi::EventView&) { fn(info); });
}

void EventLines::ForEachWithView(
    const std::function<void(const EventRecord&, const tvapi::EventView&)>& fn) const {
  // One record serves the whole walk and is overwritten for the next event, so `fn` must copy what
  // it wants to keep.
  EventRecord info;
  auto one = [&](std::string_view bytes) {
    const tvapi::EventView view(bytes);
    renderer_.Render(view, &info);
    fn(info, view);
  };
  if (order_.empty()) {
    tvapi::ForEachEvent(reply_.bytes(), one);
  } else {
    // Declared outside the loop to be shared by the Range calls. A later call may overwrite it, so
    // a view must not be kept after `fn` returns.
    std::string scratch;
    for (const tvapi::EventRef& ref : order_)
      one(reply_.bytes().Range(ref.offset, ref.size, &scratch));
  }
}

}  // namespace tvutils
