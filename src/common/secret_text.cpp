#include "common/secret_text.h"

#include <string.h>

namespace common {

void WipeString(std::string* s) {
  // Growing to the capacity writes zeros over the unused tail without moving the buffer.
  s->resize(s->capacity());
  explicit_bzero(s->data(), s->size());
  s->clear();
}

void WipeSedConfig(tvapi::SedConfig* conf) {
  for (auto& [guid, key] : *conf->mutable_key_map()) {
    for (auto& [range, text] : *key.mutable_range_key()) WipeString(&text);
  }
  conf->mutable_key_map()->clear();
}

}  // namespace common
