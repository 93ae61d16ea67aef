// Product-group margins: the margin in use booked per product group, long and
// short side apart, and CurrMargin as their sum (or the larger side of a group
// that charges only one).
//
// The TTradeStore forms lock the store (account, then market) and may be
// called from any thread; the TCalc forms run inside a calculation that
// already holds both locks.
#pragma once

#include <cstdint>
#include <string>

#include "net/ctp_records.h"
#include "state/calc_terms.h"

namespace cl::state {

// The group an instrument books its margin under: its product's group; else
// the product id when MaxMarginSideAlgorithm is '1'; else the instrument id
// outside "CZCE"; else "*". Empty for an unknown instrument.
std::string MarginGroupOf(const TMarketData& m, int32_t index);

// Adds margin to the long ('0') or short side of the instrument's group. A
// missing group is appended (a zero record, one-sided for a product group or
// a MaxMarginSideAlgorithm '1' product, else two-sided) only for a positive
// margin; a group whose sides sum to 0 or less is removed.
void AddGroupMargin(TCalc& c, int32_t index, char direction, double margin);
void AddGroupMargin(TTradeStore& store, int32_t index, char direction, double margin);
// Replaces the Margin of the group's record, or appends a one-sided record.
void SetGroupMargin(TCalc& c, const CThostFtdcInvestorProductGroupMarginField& g);
void SetGroupMargin(TTradeStore& store, const CThostFtdcInvestorProductGroupMarginField& g);
// CurrMargin = sum over groups of the larger side (one-sided groups) or both.
void RecalcCurrMargin(TCalc& c);
void RecalcCurrMargin(TTradeStore& store);

}  // namespace cl::state
