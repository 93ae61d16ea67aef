/*
 * Maps each price kind to its label and to the quote price a buy or sell takes, and steps the
 * panel's cycle; the default branches make any unknown kind behave as kPriceOpposite.
 */
#include "state/price_kinds.h"

namespace cl::state {

const char* PriceKindName(int32_t kind) {
    switch (kind) {
        case kPriceQueue:
            return "挂单价";
        case kPriceLast:
            return "最新价";
        case kPriceLimit:
            return "涨跌停";
        default:
            return "对手价";
    }
}

double PriceOfKind(const CThostFtdcDepthMarketDataField& quote, int32_t kind, bool buy) {
    switch (kind) {
        case kPriceQueue:
            return buy ? quote.BidPrice1 : quote.AskPrice1;
        case kPriceLast:
            return quote.LastPrice;
        case kPriceLimit:
            return buy ? quote.UpperLimitPrice : quote.LowerLimitPrice;
        default:
            return buy ? quote.AskPrice1 : quote.BidPrice1;
    }
}

int32_t NextPriceKind(int32_t kind, bool foreign) {
    // Any kind below kPriceOpposite or at the last one restarts at 0; for example, kind 2 on the
    // foreign service fails 2 < 2 and wraps to 0, while domestically it moves on to 3.
    const int32_t last = foreign ? kPriceLast : kPriceLimit;
    return kind >= kPriceOpposite && kind < last ? kind + 1 : kPriceOpposite;
}

}  // namespace cl::state
