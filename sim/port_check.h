// Why the daemon cannot listen on a port of localhost. The RPC server only tells that it could
// not; binding a socket the way it does (address reuse on, port reuse off) tells why.
#pragma once

#include <string>

namespace sim {

// The system's reason why `port` of 127.0.0.1 or ::1 cannot be bound ("Address already in use"),
// or "" when both can.
std::string PortBindError(int port);

}  // namespace sim
