/*
 * Turns a test's event list into one serialized message in sim/events.pb under the product root,
 * keeping the given order and repeated IDs.
 */
#include "event_log_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tolvaapi.pb.h"

namespace e2e {

void WriteLog(Sandbox& sb, const std::vector<Ev>& events) {
  tvapi::EventListReply log;
  uint64_t next = 1;
  for (const Ev& e : events) {
    tvapi::EventInfo* ev = log.add_event_list();
    ev->set_id(e.id);
    ev->set_epoch(e.epoch);
    ev->set_severity(static_cast<tvapi::EventSeverity>(e.severity));
    ev->set_event_type(e.type);
    ev->set_message_version(e.version);
    for (const auto& [k, v] : e.keys) (*ev->mutable_event_keys())[k] = v;
    // One past the largest ID in whatever order: 10, 5, 8 give 11, and no events give 1.
    next = std::max(next, e.id + 1);
  }
  log.add_event_list()->set_id(next);
  std::filesystem::create_directories(sb.product_root() + "/sim");
  std::ofstream(sb.product_root() + "/sim/events.pb", std::ios::binary) << log.SerializeAsString();
}

}  // namespace e2e
