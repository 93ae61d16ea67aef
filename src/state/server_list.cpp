#include "state/server_list.h"

namespace cl::state {

const std::vector<TTradeServer>& TradeServerList() {
    // Each entry has a trade front of its own; both share the market-data
    // address, which is neither trade address. The service checks AppID and
    // AuthCode at authentication.
    static const std::vector<TTradeServer> kList = {
        {"(内)模拟考核", "127.0.0.1:41205", "127.0.0.3:4450", "127.0.0.3:4451", "LXSim", "",
         "8052739164025817", "LX_Client_Test"},
        {"(外)模拟考核", "127.0.0.2:41205", "127.0.0.3:4460", "127.0.0.3:4461", "LXSim", "",
         "8052739164025817", "LX_Client_Test"},
    };
    return kList;
}

}  // namespace cl::state
