// NUMA node numbers as listings show them.
#pragma once

#include <cstdint>
#include <string>

namespace tvutils {

// "N/A" for a negative node (the daemon's "no node"), else the decimal number.
std::string NumaNodeStr(int32_t node);

}  // namespace tvutils
