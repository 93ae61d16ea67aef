// What every window of the client shares: the store, the connection context,
// the dialogs and the few program-wide values the windows hand each other.
// Owned by main (or a test) and outliving every window.
//
// Threads: UI thread, except where a member says otherwise.
#pragma once

#include <string>
#include <vector>

#include "state/api_context.h"
#include "state/server_list.h"
#include "state/trade_store.h"
#include "ui/dialogs.h"

namespace cl::ui {

struct TClientEnv {
    state::TTradeStore& store;
    state::TApiContext& api;
    IDialogs& dialogs;
    // The service entries offered at login; empty means the built-in ones.
    std::vector<state::TTradeServer> servers;
    // What the lock screen compares against: the password typed at the last
    // press of the login button.
    std::string lockPassword;

    // The entry of a server type (0 domestic, any other foreign).
    state::TTradeServer ServerFor(int serverIndex) const {
        const auto& list = servers.empty() ? state::TradeServerList() : servers;
        return list[serverIndex == 0 || list.size() < 2 ? 0 : 1];
    }
};

}  // namespace cl::ui
