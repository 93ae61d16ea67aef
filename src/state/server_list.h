// The built-in service entries a trader chooses from at login.
#pragma once

#include <string>
#include <vector>

namespace cl::state {

struct TTradeServer {
    std::string Name;
    std::string Host;       // trade front(s): "host:port", several separated by "|"
    std::string MDHost;     // market-data subscription front, "host:port"
    std::string MDQryHost;  // market-data query front, "host:port"
    std::string BrokerID;
    std::string Prod;  // user product info sent with authentication
    std::string AuthCode;
    std::string AppID;
};

inline constexpr int kDomesticServer = 0;
inline constexpr int kForeignServer = 1;

// The two entries, domestic (index 0) and foreign (index 1). They point at
// the simulated service's loopback fronts. Immutable; any thread.
const std::vector<TTradeServer>& TradeServerList();

}  // namespace cl::state
