// The price kinds of the three-key order panel: which quote price a buy or a
// sell takes for each kind, and the order in which a click cycles them.
// Pure functions, any thread.
#pragma once

#include <cstdint>

#include "net/ctp_records.h"

namespace cl::state {

enum TPriceKind : int32_t {
    kPriceOpposite = 0,  // "对手价": a buy takes the ask, a sell the bid
    kPriceQueue = 1,     // "挂单价": a buy takes the bid, a sell the ask
    kPriceLast = 2,      // "最新价": the last price
    kPriceLimit = 3,     // "涨跌停": a buy the upper limit, a sell the lower one
};
inline constexpr int32_t kPriceKindCount = 4;

// The label of a kind (UTF-8); a kind out of range reads as kPriceOpposite's.
const char* PriceKindName(int32_t kind);
// The price of `kind` for a buy (buy true) or a sell, from the quote. A kind
// out of range counts as kPriceOpposite.
double PriceOfKind(const CThostFtdcDepthMarketDataField& quote, int32_t kind, bool buy);
// The kind after `kind`: 0, 1, 2, 3 and back to 0; the foreign service has no
// limit kind and cycles 0, 1, 2.
int32_t NextPriceKind(int32_t kind, bool foreign);

}  // namespace cl::state
