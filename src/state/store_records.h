// The client store's own records: position lines, instrument-list entries,
// products with their instrument ranges, group margins, the last tick of an
// instrument and the product trading-time table entries.
//
// Plain fixed-size records (except TProdcutTradeSpans, which holds vectors);
// text fields are zero-terminated 8-bit text like the wire records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/ctp_records.h"
#include "quote/quote_records.h"

namespace cl::state {

// One position line: instrument x direction x hedge flag.
struct TPositionRec {
    char Code[31];
    char ProdID[31];
    char BrokerID[11];
    char Direct;          // '0' long (bought), '1' short (sold)
    char Hedge;           // hedge flag
    char PositionDate;    // '1' created from a lot opened today, '2' from an older one
    int32_t YVol;         // volume opened before today
    int32_t Volume;       // total volume
    int32_t LongFrozen;   // frozen by working close-today orders
    int32_t ShortFrozen;  // frozen by other working close orders
    double UseMargin;
    // Filled only for lines made from a position query.
    double FrozenMargin;
    double FrozenCash;
    double FrozenFare;
    double Fare;
    double Profit;  // marked to the last price by date ("持仓盈亏")
    double PreSettlePrice;
    double SettlePrice;  // the last price used for the marking
    int32_t TVol;        // volume opened today
    double AvgPrice;     // by date: today's lots at open price, older at last settlement
    double Cost;         // by date: sum of volume x that price x multiple
    double MarginByTrade;
    double AvgbyTrade;  // average open price
    double CostByTrade;
    double ProfitByTrade;  // against the open price ("逐笔盈亏")
    char Currency[4];      // foreign server only
};

// One entry of an instrument list: its index in InstrumentList and its id.
struct TActiveCode {
    int32_t Index;
    char Code[31];

    // An entry for instrument index idx with id C (cut to 30 characters).
    static TActiveCode Create(int32_t idx, std::string_view C);
};

// A product and the range of its instruments in InstrumentList. The range is
// meaningful only when the product's instruments are contiguous there.
struct TProdRec {
    CThostFtdcProductField Prod;
    int32_t Count;  // instruments of the product
    int32_t bIdx;   // index of the first
    int32_t eIdx;   // index of the last
};

// The margin in use of one product group.
struct TMarginRecord {
    bool isMaxSide;  // the group charges only its larger side
    CThostFtdcInvestorProductGroupMarginField Margin;
};

// The last tick of one instrument.
struct TTickRec {
    double Last_Price;
    int32_t Vol;         // volume of the tick
    int32_t PosDiff;     // change of open interest
    int32_t TickDirect;  // tick nature code (TLX_Price_Tick's codes)
    int32_t Position;    // open interest after the tick
    int32_t Volume;      // day volume
    double AvgPrice;
    char UpdateTime[9];
    char TradingDay[9];

    // "双开" ... "双平" for codes 1..8, "未知" otherwise (UTF-8).
    const char* GetTickDirectName() const;
};

// One entry of the product trading-time table.
struct TProdcutTradeSpans {
    int32_t id = 0;
    int32_t systype = 0;  // server index the entry belongs to
    std::string describe;
    double settletime = 0;  // time of day
    TTimeSpans tradetime;   // the whole trading window
    std::vector<TTimeSpans> spans;
    std::vector<std::string> products;

    // First index of P among products, its ASCII letters upper-cased; -1 for
    // none or an empty P.
    int32_t IndexOf(std::string_view P) const;
    // Index of the first span holding time of day t, or -1. A span whose close
    // is before its open runs past midnight.
    int32_t CheckTime(double t) const;
};

}  // namespace cl::state
