// Positions and funds from trades: position details (one per opening trade),
// the position lines built from them, trade application (opening and closing
// lots), marking to the latest prices, and the funds figures of
// TradingAccount that follow.
//
// ApplyTrade, RebuildPositions and the detail operations run on the trade
// connection's receive thread; the marking operations on the UI thread (or
// the stop-loss thread). The TTradeStore forms lock the store (account, then
// market) for the whole operation, so funds, details and lines change
// together; the TCalc forms run inside a calculation holding both locks.
#pragma once

#include <cstdint>

#include "net/ctp_records.h"
#include "state/calc_terms.h"

namespace cl::state {

// Applies one trade report. An opening trade ('0') books its margin (priced
// by BrokerTradingParams.MarginPriceType) and commission, inserts a detail at
// the front and adds to its line. A closing trade consumes the opposite
// side's details from the oldest (the back of the list) on, skipping older
// lots for a domestic close-today, books close profit and commission, and
// rebuilds the lines. Returns the instrument index; -2 when the instrument
// lacks a margin or commission rate (the trade is still applied); -1 for an
// unknown instrument (nothing happens).
int32_t ApplyTrade(TCalc& c, const CThostFtdcTradeField& trade);
int32_t ApplyTrade(TTradeStore& store, const CThostFtdcTradeField& trade);

// Rebuilds PositionList, the group margins, CurrMargin and PositionProfit
// (Balance follows it) from PositionDetailList, removing details of unknown
// instruments; then recomputes the frozen figures (RecalcFrozen), whose
// Available is the one left: Balance - FrozenCash - FrozenMargin -
// FrozenCommission - CurrMargin. A detail without a last price keeps the
// profits it carries.
void RebuildPositions(TCalc& c);
void RebuildPositions(TTradeStore& store);

// Marks the details and lines of one instrument to its last price and, when
// the total position profit over all lines changed, refreshes Balance,
// PositionProfit and Available. Returns -1 when it changed, else 0.
double UpdateInstrumentProfit(TCalc& c, int32_t index);
double UpdateInstrumentProfit(TTradeStore& store, int32_t index);

// Marks every detail and line; returns the total position profit. With
// bAccount, a changed total refreshes the funds as UpdateInstrumentProfit.
double UpdateAllProfits(TCalc& c, bool bAccount);
double UpdateAllProfits(TTradeStore& store, bool bAccount);

// Appends a detail (position-detail query answer) or a line.
void AddPositionDetail(TTradeStore& store, const CThostFtdcInvestorPositionDetailField& detail);
void AddPosition(TTradeStore& store, const TPositionRec& line);

// Details by OpenDate, then TradeID, newest first.
struct TPosDetailCompare {
    bool operator()(const CThostFtdcInvestorPositionDetailField& a,
                    const CThostFtdcInvestorPositionDetailField& b) const;
};
void SortPositionDetails(TCalc& c);
void SortPositionDetails(TTradeStore& store);

// Turns a position-query record into a line appended to PositionList.
TPositionRec PositionFromQuery(TCalc& c, const CThostFtdcInvestorPositionField& rec);
TPositionRec PositionFromQuery(TTradeStore& store, const CThostFtdcInvestorPositionField& rec);

}  // namespace cl::state
