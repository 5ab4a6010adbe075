// libFuzzer target for event list replies read in place: the input is an encoded EventListReply,
// read whole and cut into pieces at places its first bytes choose. Besides crashes and sanitizer
// reports it checks that the pieces do not change what is read, and that every reply the
// generated code accepts is read with the same events.
#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tolvaapi.pb.h"
#include "tvapi/event_reply.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Read {
  bool ok = false;
  size_t count = 0;
  bool sorted = false;
  std::vector<std::string> events;  // id, epoch, type, version, severity and "detail" of each
};

Read ReadAll(const tvapi::Segments& s) {
  Read r;
  r.ok = tvapi::ScanEventList(s, &r.count, &r.sorted);
  if (!r.ok) return r;
  tvapi::ForEachEvent(s, [&](std::string_view bytes) {
    tvapi::EventView v(bytes);
    auto detail = v.Key("detail");
    r.events.push_back(std::to_string(v.id()) + " " + std::to_string(v.epoch()) + " " +
                       std::to_string(v.event_type()) + " " + std::to_string(v.message_version()) +
                       " " + std::to_string(v.severity()) + " " +
                       (detail ? "=" + std::string(*detail) : "-"));
  });
  Check(r.events.size() == r.count);
  std::vector<tvapi::EventRef> refs = tvapi::IndexEventList(s);
  Check(refs.size() == r.count);
  std::string scratch;
  for (size_t i = 0; i < refs.size(); ++i) {
    tvapi::EventView v(s.Range(refs[i].offset, refs[i].size, &scratch));
    Check(v.id() == refs[i].id && v.epoch() == refs[i].epoch);
    if (i > 0 && r.sorted) {
      Check(refs[i - 1].epoch < refs[i].epoch ||
            (refs[i - 1].epoch == refs[i].epoch && refs[i - 1].id <= refs[i].id));
    }
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The generated code reports texts that are not UTF-8 on standard error; quiet it.
  static const bool quiet = [] {
    google::protobuf::SetLogHandler(nullptr);
    return true;
  }();
  (void)quiet;
  if (size < 2) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  Read whole = ReadAll(tvapi::Segments({bytes}));
  // Cut every `step` bytes, starting at `first`, with empty pieces among them now and then.
  std::vector<std::string_view> pieces;
  const size_t first = data[0] % 17, step = 1 + data[1] % 29;
  size_t at = 0;
  for (size_t cut = first; at < bytes.size(); cut += step) {
    cut = std::min(cut, bytes.size());
    pieces.push_back(std::string_view(bytes).substr(at, cut - at));
    if (cut % 5 == 0) pieces.push_back(std::string_view());
    at = cut;
  }
  Read split = ReadAll(tvapi::Segments(std::move(pieces)));
  Check(whole.ok == split.ok && whole.count == split.count && whole.sorted == split.sorted &&
        whole.events == split.events);

  tvapi::EventListReply parsed;
  if (parsed.ParseFromString(bytes)) {
    Check(whole.ok);
    Check(whole.count == static_cast<size_t>(parsed.event_list_size()));
    for (int i = 0; i < parsed.event_list_size(); ++i) {
      const tvapi::EventInfo& ev = parsed.event_list(i);
      auto it = ev.event_keys().find("detail");
      std::string want = std::to_string(ev.id()) + " " + std::to_string(ev.epoch()) + " " +
                         std::to_string(ev.event_type()) + " " +
                         std::to_string(ev.message_version()) + " " +
                         std::to_string(static_cast<int32_t>(ev.severity())) + " " +
                         (it == ev.event_keys().end() ? "-" : "=" + it->second);
      Check(whole.events[static_cast<size_t>(i)] == want);
    }
  }
  return 0;
}
