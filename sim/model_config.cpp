// Global settings: the LED configuration and the SED key store. Keys are secrets: no message,
// event or log line carries one.
#include <algorithm>

#include "model.h"

namespace sim {
namespace {

// rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
// name is not examined.
bool IsGuid(const std::string& g) {
  return g.rfind("nqn.", 0) == 0 || g.rfind("t10.", 0) == 0 || g.rfind("naa.", 0) == 0;
}

}  // namespace

// An LED edit replaces the whole configuration. An SED edit merges: new ranges are added, the same
// range of the same GUID is overwritten, and all other stored keys stay.
Status Model::ConfigEdit(const tvapi::ConfigEditRequest& req, tvapi::ConfigEditReply*) {
  if (req.type() == tvapi::CT_LED) {
    if (!req.has_led_conf()) return InvalidArgument("an LED edit needs led_conf");
    led_ = req.led_conf();
    Emit(tvapi::EVS_INFO, kEvDetail, {{"detail", "LED configuration replaced"}});
    return Status::Ok();
  }
  if (req.type() != tvapi::CT_SED) {
    return InvalidArgument(Fmt("config type %d cannot be edited", static_cast<int>(req.type())));
  }
  if (!req.has_sed_conf() || req.sed_conf().key_map().empty()) {
    return InvalidArgument("no SED key given");
  }
  // Checks every entry before the loop below stores the first, so a bad entry leaves the key store
  // unchanged. The messages name the GUID and range but never the key text.
  for (const auto& [guid, key] : req.sed_conf().key_map()) {
    if (!IsGuid(guid)) {
      return InvalidArgument(
          "SED keys are filed under a drive GUID beginning with nqn., t10. or "
          "naa.; got \"" +
          guid + "\"");
    }
    if (key.range_key().empty()) return InvalidArgument("no SED key given for " + guid);
    for (const auto& [range, text] : key.range_key()) {
      if (text.empty())
        return InvalidArgument(Fmt("the SED key for %s range %u is empty", guid.c_str(), range));
    }
  }
  for (const auto& [guid, key] : req.sed_conf().key_map()) {
    tvapi::SedKey& mine = (*sed_.mutable_key_map())[guid];
    for (const auto& [range, text] : key.range_key()) (*mine.mutable_range_key())[range] = text;
  }
  // Counts GUIDs, not ranges: one drive with three range keys is reported as 1.
  Emit(tvapi::EVS_INFO, kEvSedAdded, {{"count", std::to_string(req.sed_conf().key_map().size())}});
  return Status::Ok();
}

// For SED only the GUIDs go out, not the keys or their ranges.
Status Model::ConfigDescribe(const tvapi::ConfigDescribeRequest& req,
                             tvapi::ConfigDescribeReply* rep) {
  if (req.type() == tvapi::CT_LED) {
    *rep->mutable_led_conf() = led_;
    return Status::Ok();
  }
  if (req.type() == tvapi::CT_SED) {
    std::vector<std::string> guids;
    for (const auto& [guid, key] : sed_.key_map()) guids.push_back(guid);
    // Protobuf maps have no defined iteration order; sorting gives clients a stable list.
    std::sort(guids.begin(), guids.end());
    tvapi::SedDescribeReply* s = rep->mutable_sed_reply();
    for (const std::string& g : guids) s->add_guids(g);
    return Status::Ok();
  }
  return InvalidArgument(Fmt("config type %d cannot be described", static_cast<int>(req.type())));
}

Status Model::ConfigDelete(const tvapi::ConfigDeleteRequest& req, tvapi::ConfigDeleteReply*) {
  if (req.type() == tvapi::CT_LED) {
    // Leaves an empty configuration and does not bring back DefaultLed.
    led_.Clear();
    Emit(tvapi::EVS_INFO, kEvLedDeleted, {});
    return Status::Ok();
  }
  if (req.type() != tvapi::CT_SED) {
    return InvalidArgument(Fmt("config type %d cannot be deleted", static_cast<int>(req.type())));
  }
  const tvapi::SedDeleteRequest& d = req.sed_req();
  size_t count = 0;
  // Bit 0 is the delete-all flag. With it set, the GUID and range are ignored, and an empty store
  // is still a success with count 0.
  if (d.flags() & 1) {
    count = sed_.key_map_size();
    sed_.mutable_key_map()->clear();
  } else {
    if (d.guid().empty()) return InvalidArgument("no GUID given and the delete-all flag not set");
    auto it = sed_.mutable_key_map()->find(d.guid());
    if (it == sed_.mutable_key_map()->end()) {
      return NotFound("no SED key is stored for " + d.guid());
    }
    // Range 0 stands for "no range given" and removes the drive's whole entry.
    if (d.range() != 0) {
      auto& ranges = *it->second.mutable_range_key();
      if (!ranges.erase(d.range())) {
        return NotFound(Fmt("no SED key is stored for %s range %u", d.guid().c_str(), d.range()));
      }
      // Drops a GUID that has lost its last key, as ConfigDescribe would otherwise still list it.
      if (ranges.empty()) sed_.mutable_key_map()->erase(it);
    } else {
      sed_.mutable_key_map()->erase(it);
    }
    count = 1;
  }
  Emit(tvapi::EVS_WARN, kEvSedDeleted, {{"count", std::to_string(count)}});
  return Status::Ok();
}

}  // namespace sim
