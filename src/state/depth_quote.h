// Merging one depth record into the store's latest quote and last tick of its
// instrument, with the change flags the UI redraws by and the classification
// of the trade tick.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/ctp_records.h"
#include "state/market_data.h"
#include "state/ui_messages.h"

namespace cl::state {

// Change flags of a merge (WParam of message 1125).
inline constexpr uint32_t kQuoteLast = 0x1;
inline constexpr uint32_t kQuoteOpen = 0x2;
inline constexpr uint32_t kQuoteHigh = 0x4;
inline constexpr uint32_t kQuoteLow = 0x8;
inline constexpr uint32_t kQuoteTick = 0x10;  // a trade happened; TickList holds it
inline constexpr uint32_t kQuoteClose = 0x20;
inline constexpr uint32_t kQuoteSettlement = 0x40;
inline constexpr uint32_t kQuoteBid1 = 0x80;  // bid n: 0x80 << 2(n-1); ask n: 0x100 << 2(n-1)
inline constexpr uint32_t kQuoteAsk1 = 0x100;
inline constexpr uint32_t kQuoteAverage = 0x20000;

// A price counts when it is above 0 and below 99999999.
constexpr bool ValidPrice(double p) {
    return p > 0 && p < 99999999;
}

// A 1125 message carries the change flags in the low half of its WParam and,
// when kQuoteTick is set, the number of the tick it announces in the high half
// (TTradeStore::GetPostedTick). The store keeps the last kPostedTicks ticks of
// each instrument for a window that is behind.
inline constexpr size_t kPostedTicks = 32;
static_assert(sizeof(intptr_t) >= 8, "the message's WParam holds flags and a tick number");
constexpr intptr_t QuoteMessageWParam(uint32_t flags, uint32_t tickNumber) {
    return intptr_t(flags) | (intptr_t(tickNumber) << 32);
}
constexpr uint32_t QuoteMessageFlags(intptr_t wParam) {
    return uint32_t(uint64_t(wParam) & 0xFFFFFFFFu);
}
constexpr uint32_t QuoteMessageTick(intptr_t wParam) {
    return uint32_t(uint64_t(wParam) >> 32);
}

struct TQuoteMerge {
    int32_t index = -1;  // instrument index; -1 when nothing was merged
    uint32_t flags = 0;
};

// Merges rec into QuoteList and TickList at its instrument's index. Zero and
// invalid fields count as unchanged, so a record rebuilt from a compact update
// merges like a full one. serverIndex 0 (domestic) divides the average price
// by the multiple outside "CZCE" and multiplies "CZCE" turnover by it.
// Unknown instruments merge nothing. The caller holds the market lock.
TQuoteMerge MergeDepthQuote(TMarketData& m, const CThostFtdcDepthMarketDataField& rec,
                            int32_t serverIndex);

}  // namespace cl::state
