/*
 * Words a node number for display; node 0 gives "0".
 */
#include "tvutils/numa.h"

namespace tvutils {

std::string NumaNodeStr(int32_t node) { return node < 0 ? "N/A" : std::to_string(node); }

}  // namespace tvutils
