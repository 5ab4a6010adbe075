// Clearing texts that held secrets before their memory is given back.
#pragma once

#include <string>

namespace os {

// Overwrites every byte `s` owns (its whole capacity) with zeros and empties it.
void WipeString(std::string* s);

}  // namespace os
