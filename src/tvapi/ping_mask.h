// The mask of the liveness ping, shared by the tool and the daemon: the daemon answers a ping by
// returning the request's seed combined with this mask by exclusive or.
#pragma once

#include <cstdint>

namespace tvapi {

inline constexpr uint32_t kPingMask = 0x5A17C3E9u;

}  // namespace tvapi
