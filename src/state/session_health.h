// What the main window's status bar shows of each session: its state, how long
// ago its front last sent a packet, how often it came back after a loss, and
// the front it uses. Read through TApiContext::SessionHealth from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace cl::state {

enum class TSessionKind { Trade, QuoteQuery, QuoteSubscribe };

struct TSessionHealth {
    int32_t State = 0;             // 0 none, 1 connecting, 2 up, -1 lost (reconnecting)
    int64_t LastPacketAgeMs = -1;  // -1 when nothing was ever received
    int32_t ReconnectCount = 0;
    std::string Address;  // "host:port" currently used, "" when none
};

}  // namespace cl::state
