// Clearing texts that held secrets before their memory is given back.
#pragma once

#include <string>

#include "tolvaapi.pb.h"

namespace common {

// Overwrites every byte `s` owns (its whole capacity) with zeros and empties it.
void WipeString(std::string* s);
// Wipes every key text of `conf` and empties it.
void WipeSedConfig(tvapi::SedConfig* conf);

}  // namespace common
