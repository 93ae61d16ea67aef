/*
 * Merges one depth-quote record into the instrument's stored quote and tick, and reports which
 * parts changed as a bit set. The record can be compact. Fields holding no valid price, or a zero,
 * keep their stored value, and only valid fields overwrite it. When the cumulative volume rises,
 * ClassifyTick turns the rise into a tick volume, an open-interest change and a direction code. It
 * reads the stored quote after the last price is updated but before the volume, the open interest
 * and the book are overwritten, so the order of the steps in MergeDepthQuote matters. Some
 * domestic exchanges get their average or turnover rescaled by the contract multiple.
 */
#include "state/depth_quote.h"

#include <cmath>
#include <cstring>

#include "net/ctp_text.h"

namespace cl::state {

using cl::net::Raw;

namespace {

enum class TickKind { BothOpen, BothClose, Open, Close, Switch };

// Fills Vol, PosDiff and TickDirect of the tick for a volume rise from
// S.Volume to newVolume. S already carries the new last price but still the
// old volume, open interest and book.
void ClassifyTick(TTickRec& tick, const CThostFtdcDepthMarketDataField& S,
                  const CThostFtdcDepthMarketDataField& rec, int32_t newVolume,
                  double newOpenInterest) {
    // Only called after a rise, so Vol is positive. For example, a stored volume of 100 and a new
    // one of 112 gives Vol 12.
    tick.Vol = newVolume - S.Volume;
    tick.PosDiff = int32_t(std::trunc(newOpenInterest - S.OpenInterest));
    const int32_t vol = tick.Vol;
    const int32_t diff = tick.PosDiff;

    auto sideOf = [](double fresh, double stored) {
        // A fresh side price counts only when it is positive and finite. Otherwise the stored one
        // stands in.
        return fresh > 0 && std::isfinite(fresh) ? fresh : stored;
    };
    const double bid = sideOf(rec.BidPrice1, S.BidPrice1);
    const double ask = sideOf(rec.AskPrice1, S.AskPrice1);

    TickKind kind;
    // With Vol 10, the change in open interest decides the kind. A change of 0 is Switch, 10 is
    // BothOpen, -10 is BothClose, 4 is Open, and -3 or 15 is Close.
    if (diff == 0) {
        kind = TickKind::Switch;
    } else if (vol == diff && diff > 0) {
        kind = TickKind::BothOpen;
    } else if (vol + diff == 0) {
        kind = TickKind::BothClose;
    } else if (vol > diff && diff > 0) {
        kind = TickKind::Open;
    } else {
        kind = TickKind::Close;
    }

    const double L = S.LastPrice;
    const bool sellerSide =
        L < ask && L < S.BidPrice1 && (bid >= L || S.AskPrice1 >= L || tick.TickDirect >= 4);
    switch (kind) {
        case TickKind::BothOpen:
            tick.TickDirect = 1;
            break;
        case TickKind::Open:
            tick.TickDirect = sellerSide ? 7 : 2;
            break;
        case TickKind::Close:
            tick.TickDirect = sellerSide ? 6 : 3;
            break;
        case TickKind::Switch:
            tick.TickDirect = sellerSide ? 5 : 4;
            break;
        case TickKind::BothClose:
            tick.TickDirect = 8;
            break;
    }
}

struct Level {
    double CThostFtdcDepthMarketDataField::*price;
    int32_t CThostFtdcDepthMarketDataField::*volume;
    uint32_t flag;
};

// Each of the five bid and ask levels has its own flag bit, set when that level's price or volume
// arrives.
constexpr Level kLevels[] = {
    {&CThostFtdcDepthMarketDataField::BidPrice1, &CThostFtdcDepthMarketDataField::BidVolume1, 0x80},
    {&CThostFtdcDepthMarketDataField::AskPrice1, &CThostFtdcDepthMarketDataField::AskVolume1,
     0x100},
    {&CThostFtdcDepthMarketDataField::BidPrice2, &CThostFtdcDepthMarketDataField::BidVolume2,
     0x200},
    {&CThostFtdcDepthMarketDataField::AskPrice2, &CThostFtdcDepthMarketDataField::AskVolume2,
     0x400},
    {&CThostFtdcDepthMarketDataField::BidPrice3, &CThostFtdcDepthMarketDataField::BidVolume3,
     0x800},
    {&CThostFtdcDepthMarketDataField::AskPrice3, &CThostFtdcDepthMarketDataField::AskVolume3,
     0x1000},
    {&CThostFtdcDepthMarketDataField::BidPrice4, &CThostFtdcDepthMarketDataField::BidVolume4,
     0x2000},
    {&CThostFtdcDepthMarketDataField::AskPrice4, &CThostFtdcDepthMarketDataField::AskVolume4,
     0x4000},
    {&CThostFtdcDepthMarketDataField::BidPrice5, &CThostFtdcDepthMarketDataField::BidVolume5,
     0x8000},
    {&CThostFtdcDepthMarketDataField::AskPrice5, &CThostFtdcDepthMarketDataField::AskVolume5,
     0x10000},
};

void CopyText(char (&dst)[9], const char (&src)[9]) {
    // Copies all 9 bytes, including the terminating zero.
    std::memcpy(dst, src, sizeof dst);
}

}  // namespace

TQuoteMerge MergeDepthQuote(TMarketData& m, const CThostFtdcDepthMarketDataField& rec,
                            int32_t serverIndex) {
    const int32_t index = m.FindInstrument(Raw(rec.InstrumentID));
    CThostFtdcDepthMarketDataField* stored = m.QuoteAt(index);
    // An unknown instrument, or a tick list shorter than the quote list, gives the empty result
    // and changes nothing.
    if (!stored || size_t(index) >= m.TickList.size()) return {};
    CThostFtdcDepthMarketDataField& S = *stored;
    TTickRec& tick = m.TickList[size_t(index)];
    const CThostFtdcInstrumentField& inst = m.InstrumentList[size_t(index)];
    const bool domestic = serverIndex == 0;
    const bool czce = !IsNotCZCE(Raw(inst.ExchangeID));
    uint32_t F = 0;

    if (ValidPrice(rec.PreSettlementPrice)) S.PreSettlementPrice = rec.PreSettlementPrice;
    if (ValidPrice(rec.PreClosePrice)) S.PreClosePrice = rec.PreClosePrice;
    if (ValidPrice(rec.UpperLimitPrice)) S.UpperLimitPrice = rec.UpperLimitPrice;
    if (ValidPrice(rec.LowerLimitPrice)) S.LowerLimitPrice = rec.LowerLimitPrice;

    if (ValidPrice(rec.OpenPrice) && rec.OpenPrice != S.OpenPrice) {
        S.OpenPrice = rec.OpenPrice;
        // The first flag is assigned rather than OR-ed, because F is still 0 at this point.
        F = kQuoteOpen;
    }
    if (ValidPrice(rec.HighestPrice)) {
        S.HighestPrice = rec.HighestPrice;
        F |= kQuoteHigh;
    }
    if (ValidPrice(rec.LowestPrice)) {
        S.LowestPrice = rec.LowestPrice;
        F |= kQuoteLow;
    }
    if (ValidPrice(rec.ClosePrice)) {
        S.ClosePrice = rec.ClosePrice;
        F |= kQuoteClose;
    }

    if (ValidPrice(rec.LastPrice) && rec.LastPrice != S.LastPrice) {
        S.LastPrice = rec.LastPrice;
        // A new last price above the stored high raises the high. Only when it is not above the
        // high is it checked against the low, and a stored low of 0 counts as unset.
        if (rec.LastPrice > S.HighestPrice) {
            S.HighestPrice = rec.LastPrice;
            F |= kQuoteLast | kQuoteHigh;
        } else if (S.LowestPrice == 0 || rec.LastPrice < S.LowestPrice) {
            S.LowestPrice = rec.LastPrice;
            F |= kQuoteLast | kQuoteLow;
        } else {
            F |= kQuoteLast;
        }
    }

    if (ValidPrice(rec.AveragePrice)) {
        S.AveragePrice = rec.AveragePrice;
        F |= kQuoteAverage;
        // Domestic exchanges other than CZCE quote the average per contract
        // value; a zero multiple would turn it into infinity.
        if (domestic && !czce && inst.VolumeMultiple > 0) S.AveragePrice /= inst.VolumeMultiple;
    }

    if (rec.Volume > 0) {
        // A compact update leaves the open interest out when it did not move.
        const double newOi = rec.OpenInterest > 0 ? rec.OpenInterest : S.OpenInterest;
        // A tick is classified only when an earlier volume exists and this one is higher. A
        // repeated or lower volume gives Vol 0.
        if (S.Volume > 0 && S.Volume < rec.Volume) {
            ClassifyTick(tick, S, rec, rec.Volume, newOi);
            F |= kQuoteTick;
            tick.Last_Price = S.LastPrice;
            tick.AvgPrice = S.AveragePrice;
            tick.Volume = rec.Volume;
            // The open interest is truncated toward zero, as PosDiff is.
            tick.Position = int32_t(std::trunc(newOi));
            CopyText(tick.UpdateTime, rec.UpdateTime);
            // A record without a trading day takes the stored one, which has not yet been updated
            // by this record.
            CopyText(tick.TradingDay, rec.TradingDay[0] ? rec.TradingDay : S.TradingDay);
        } else {
            tick.Vol = 0;
            // The first record of the day has nothing to compare with.
            if (S.Volume == 0) tick.TickDirect = 0;
        }
        // Overwritten only after ClassifyTick, which needs the old volume and open interest.
        S.Volume = rec.Volume;
        S.OpenInterest = newOi;
        if (rec.Turnover > 0) {
            S.Turnover = rec.Turnover;
            // For domestic CZCE instruments the turnover is scaled up by the multiple, the
            // opposite of the average-price rule for the other exchanges.
            if (domestic && czce) S.Turnover *= inst.VolumeMultiple;
        }
    }

    if (ValidPrice(rec.SettlementPrice) && rec.SettlementPrice != S.SettlementPrice) {
        S.SettlementPrice = rec.SettlementPrice;
        F |= kQuoteSettlement;
    }

    // Runs after ClassifyTick, which needs the stored book price from before this record.
    for (const Level& level : kLevels) {
        const double price = rec.*level.price;
        const int32_t volume = rec.*level.volume;
        if (ValidPrice(price)) {
            S.*level.price = price;
            F |= level.flag;
        }
        // A compact update carries a level's volume alone when only the
        // volume moved; the book must still show it.
        if (volume > 0) {
            S.*level.volume = volume;
            F |= level.flag;
        }
    }

    CopyText(S.UpdateTime, rec.UpdateTime);
    S.UpdateMillisec = rec.UpdateMillisec;
    // An empty trading day leaves the stored one in place, and an unchanged one is not copied
    // again.
    if (rec.TradingDay[0] != 0 && std::memcmp(S.TradingDay, rec.TradingDay, 9) != 0) {
        CopyText(S.TradingDay, rec.TradingDay);
    }
    return {index, F};
}

}  // namespace cl::state
