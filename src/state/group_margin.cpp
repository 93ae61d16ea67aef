/*
 * Keeps MarginRecordList, which holds one record per margin group with its long and short sums,
 * and derives CurrMargin from it. AddGroupMargin and SetGroupMargin change the records, and
 * RecalcCurrMargin must run after them for CurrMargin to follow. Each TTradeStore form runs its
 * TCalc form through RunCalc.
 */
#include "state/group_margin.h"

#include <algorithm>

#include "net/ctp_text.h"

namespace cl::state {

using cl::net::Raw;

namespace {

// Returns a pointer into the vector, which stays valid only until the list grows or loses a
// record.
TMarginRecord* FindGroup(TAccountData& a, std::string_view group) {
    for (TMarginRecord& r : a.MarginRecordList) {
        if (Raw(r.Margin.ProductGroupID) == group) return &r;
    }
    return nullptr;
}

}  // namespace

std::string MarginGroupOf(const TMarketData& m, int32_t index) {
    const CThostFtdcInstrumentField* inst = m.InstrumentAt(index);
    if (!inst) return {};
    std::string group = m.ProductGroupOf(Raw(inst->ProductID));
    if (!group.empty()) return group;
    if (inst->MaxMarginSideAlgorithm == '1') return std::string(Raw(inst->ProductID));
    if (IsNotCZCE(Raw(inst->ExchangeID))) return std::string(Raw(inst->InstrumentID));
    return "*";
}

void AddGroupMargin(TCalc& c, int32_t index, char direction, double margin) {
    std::string group = MarginGroupOf(c.m, index);
    if (group.empty()) return;
    TMarginRecord* r = FindGroup(c.a, group);
    if (!r) {
        // Only a positive amount creates a missing group, so a release against an unknown group
        // changes nothing.
        if (!(margin > 0)) return;
        TMarginRecord fresh{};
        cl::net::WriteRaw(fresh.Margin.ProductGroupID, group);
        // A product group, or a product whose exchange charges the larger
        // side, nets long against short: the lines of a lock cost one side.
        const CThostFtdcInstrumentField& inst = c.m.InstrumentList[size_t(index)];
        fresh.isMaxSide =
            inst.MaxMarginSideAlgorithm == '1' || !c.m.ProductGroupOf(Raw(inst.ProductID)).empty();
        c.a.MarginRecordList.push_back(fresh);
        r = &c.a.MarginRecordList.back();
    }
    if (direction == '0') {
        r->Margin.LongUseMargin += margin;
    } else {
        r->Margin.ShortUseMargin += margin;
    }
    // A group released to 0 or below leaves the list; its element is found by r's distance from
    // data(), and r is not used afterwards.
    if (r->Margin.LongUseMargin + r->Margin.ShortUseMargin <= 0) {
        c.a.MarginRecordList.erase(c.a.MarginRecordList.begin() +
                                   (r - c.a.MarginRecordList.data()));
    }
}

void AddGroupMargin(TTradeStore& store, int32_t index, char direction, double margin) {
    RunCalc(store, [&](TCalc& c) { AddGroupMargin(c, index, direction, margin); });
}

void SetGroupMargin(TCalc& c, const CThostFtdcInvestorProductGroupMarginField& g) {
    // An existing record keeps its isMaxSide flag; only a new record is marked one-sided.
    if (TMarginRecord* r = FindGroup(c.a, Raw(g.ProductGroupID))) {
        r->Margin = g;
        return;
    }
    c.a.MarginRecordList.push_back(TMarginRecord{true, g});
}

void SetGroupMargin(TTradeStore& store, const CThostFtdcInvestorProductGroupMarginField& g) {
    RunCalc(store, [&](TCalc& c) { SetGroupMargin(c, g); });
}

void RecalcCurrMargin(TCalc& c) {
    double total = 0;
    for (const TMarginRecord& r : c.a.MarginRecordList) {
        const double l = r.Margin.LongUseMargin, s = r.Margin.ShortUseMargin;
        // E.g. long 500 and short 300 count 500 for a one-sided group and 800 otherwise.
        total += r.isMaxSide ? std::max(l, s) : l + s;
    }
    c.a.TradingAccount.CurrMargin = total;
}

void RecalcCurrMargin(TTradeStore& store) {
    RunCalc(store, [](TCalc& c) { RecalcCurrMargin(c); });
}

}  // namespace cl::state
