// The "host:port" text of a front, as the service entries and the trader
// facade give it. One parser for the trade and the market-data fronts, so a
// text one of them takes the other takes too.
#pragma once

#include <cstdint>
#include <string>

namespace cl::net {

// Parses "tcp://host:port" (any "scheme://" is optional). False, leaving
// host and port alone, unless there is a non-empty host, one ":" and a port
// of 1 to 65535 written in decimal digits only.
bool ParseFrontAddress(const std::string& address, std::string& host, uint16_t& port);

}  // namespace cl::net
