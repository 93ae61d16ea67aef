// Order placement, matching against the simulated books, fills with their
// position and money effects, and cancels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "net/command_table.h"
#include "net/ctp_text.h"
#include "net/trade_command_ids.h"
#include "sim/accounting.h"
#include "sim/sim_log.h"
#include "sim/trading_engine.h"

namespace cl::sim {

namespace {

// Trade ids shorter than this are padded on the left with spaces in FillOrder, so ids of one width
// compare as text in the order the trades were made; for example "42" becomes ten spaces followed
// by "42".
constexpr size_t kTradeIdWidth = 12;

// Tolerance for comparing prices with the day's limits and the best quote, so that floating-point
// noise left after tick arithmetic neither rejects nor misses a price that sits exactly on a
// level.
constexpr double kPriceEps = 1e-7;

// Only spaces are stripped, at both ends; an empty or all-space input gives an empty string, which
// callers treat as an absent id or reference.
std::string Trimmed(std::string_view s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    const size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

// The largest reference the 12 characters of an order reference can hold.
constexpr int64_t kMaxOrderRef = 999'999'999'999;

// The price on the tick grid, written as the tick's own decimals would (so
// 0.2 x 17501 is 3500.2, not 3500.2000000000003).
double SnapToTick(double price, double tick) {
    // Rounds to the nearest whole number of ticks, which can still leave a binary tail that the
    // decimal scaling below removes.
    double snapped = std::round(price / tick) * tick;
    double scale = 1;
    // Finds the smallest power of ten, up to 10^9, that turns the tick into a whole number: tick 1
    // keeps scale 1, tick 0.2 stops at 10, tick 0.25 stops at 100. Rounding at that scale keeps
    // only the tick's own decimals.
    for (int k = 0; k < 9 && std::fabs(tick * scale - std::round(tick * scale)) > 1e-9; ++k)
        scale *= 10;
    return std::round(snapped * scale) / scale;
}

// The number of an order's OrderSysID as this entry writes them (a decimal
// without leading zeros), or -1.
int64_t OrderSysNumber(std::string_view id) {
    // Leading zeros are refused so that "007" and "7" never map to the same number. The limit of
    // 18 digits keeps std::stoll inside int64_t.
    const std::string t = Trimmed(id);
    if (t.empty() || t.size() > 18 || (t.size() > 1 && t[0] == '0') ||
        t.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(t);
}

// The numeric value of an order reference, or -1.
int64_t OrderRefNumber(std::string_view ref) {
    // Unlike system ids, leading zeros are accepted here, so "0005" gives 5. Anything that is not
    // all digits gives -1, and such a reference never raises maxOrderRef in InsertOrder.
    const std::string t = Trimmed(ref);
    if (t.empty() || t.size() > 12 || t.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(t);
}

// Any status without its own case, including the unknown status of a just-submitted order, reports
// as submitted.
const char* StatusText(char status) {
    switch (status) {
        case kOrderAllTraded:
            return "全部成交";
        case kOrderPartTradedQueueing:
            return "部分成交";
        case kOrderNoTradeQueueing:
            return "未成交";
        case kOrderCanceled:
            return "已撤单";
        default:
            return "报单已提交";
    }
}

}  // namespace

// --- orders ----------------------------------------------------------------

CThostFtdcOrderField TradingEngine::NewOrder(const Account& a, const CThostFtdcInputOrderField& in,
                                             const OrderOrigin& origin,
                                             const ProductInfo& p) const {
    // Value-initialised, so every field not set below starts at zero.
    CThostFtdcOrderField o{};
    std::memcpy(o.BrokerID, in.BrokerID, sizeof o.BrokerID);
    net::WriteRaw(o.BrokerID, options_.brokerId);
    net::WriteRaw(o.InvestorID, a.user);
    std::memcpy(o.InstrumentID, in.InstrumentID, sizeof o.InstrumentID);
    std::memcpy(o.OrderRef, in.OrderRef, sizeof o.OrderRef);
    net::WriteRaw(o.UserID, a.user);
    o.OrderPriceType = in.OrderPriceType;
    o.Direction = in.Direction;
    std::memcpy(o.CombOffsetFlag, in.CombOffsetFlag, sizeof o.CombOffsetFlag);
    std::memcpy(o.CombHedgeFlag, in.CombHedgeFlag, sizeof o.CombHedgeFlag);
    o.LimitPrice = in.LimitPrice;
    o.VolumeTotalOriginal = in.VolumeTotalOriginal;
    o.TimeCondition = in.TimeCondition;
    std::memcpy(o.GTDDate, in.GTDDate, sizeof o.GTDDate);
    o.VolumeCondition = in.VolumeCondition;
    o.MinVolume = in.MinVolume;
    o.ContingentCondition = in.ContingentCondition;
    o.StopPrice = in.StopPrice;
    o.ForceCloseReason = in.ForceCloseReason;
    o.IsAutoSuspend = in.IsAutoSuspend;
    std::memcpy(o.BusinessUnit, in.BusinessUnit, sizeof o.BusinessUnit);
    o.RequestID = origin.requestId;
    net::WriteRaw(o.ExchangeID, p.exchange);
    net::WriteRaw(o.ParticipantID, options_.brokerId);
    net::WriteRaw(o.ClientID, a.user);
    std::memcpy(o.ExchangeInstID, in.InstrumentID, sizeof o.ExchangeInstID);
    net::WriteRaw(o.TraderID, options_.brokerId + "01");
    o.InstallID = 1;
    net::WriteRaw(o.TradingDay, DateText(tradingDay_));
    o.SettlementID = 1;
    o.OrderSource = '0';
    o.OrderType = '0';
    // VolumeTotal starts at the full original volume. FillOrder subtracts from it, CheckClose
    // counts it as frozen, and whatever is left is what a cancel withdraws.
    o.VolumeTotal = in.VolumeTotalOriginal;
    o.FrontID = origin.frontId;
    o.SessionID = origin.sessionId;
    o.UserForceClose = in.UserForceClose;
    o.IsSwapOrder = in.IsSwapOrder;
    std::memcpy(o.InvestUnitID, in.InvestUnitID, sizeof o.InvestUnitID);
    net::WriteRaw(o.AccountID, a.user);
    net::WriteRaw(o.CurrencyID, catalog_.AccountCurrency());
    std::memcpy(o.IPAddress, in.IPAddress, sizeof o.IPAddress);
    std::memcpy(o.MacAddress, in.MacAddress, sizeof o.MacAddress);
    Stamp(o.InsertDate, o.InsertTime);
    return o;
}

// Keeps two indexes in step with the order's state: the account's working set, and the
// per-instrument resting_ set of (user, seq) pairs that MatchResting walks. An instrument the
// catalog does not know only affects the account's set. Calling this again for the same state
// leaves both sets unchanged.
void TradingEngine::Track(Account& a, const OrderState& o) {
    const int32_t idx = catalog_.FindInstrument(net::Raw(o.order.InstrumentID));
    if (o.Working()) {
        a.working.insert(o.seq);
        if (idx >= 0) resting_[size_t(idx)].emplace(a.user, o.seq);
    } else {
        a.working.erase(o.seq);
        if (idx >= 0) resting_[size_t(idx)].erase({a.user, o.seq});
    }
}

// resting_ orders its pairs by user first, so one user's entries form a single range that two
// lower_bound lookups delimit and one erase removes.
void TradingEngine::ForgetResting(const std::string& user) {
    for (auto& r : resting_)
        r.erase(r.lower_bound({user, INT32_MIN}), r.lower_bound({user, INT32_MAX}));
}

// Rebuilds both indexes from the orders in memory. Forgetting the user's old entries first keeps
// stale seqs from lingering in resting_.
void TradingEngine::IndexAccount(Account& a) {
    ForgetResting(a.user);
    a.working.clear();
    for (const OrderState& o : a.orders) Track(a, o);
}

void TradingEngine::Prune(Account& a) {
    // Inside a group the records are written at its end, from here.
    if (inGroup_) return;
    // Finished orders leave memory here. ActionOrder still recognises them afterwards through
    // sysIds and refs.
    std::erase_if(a.orders, [](const OrderState& o) { return !o.Working(); });
}

void TradingEngine::CountOrder(Account& a, const OrderState& o) const {
    // orderCount holds the highest seq seen, because InsertOrder numbers the next order orderCount
    // + 1.
    a.orderCount = std::max(a.orderCount, o.seq);
    // Kept rising whatever the record says, so a lookup can halve the list.
    const int64_t sysId = OrderSysNumber(net::Raw(o.order.OrderSysID));
    // An id that does not parse (-1), or one lower than the last, is stored as the previous
    // maximum, which keeps sysIds non-decreasing for the binary search in ActionOrder. For
    // example, ids 5, unreadable, 9 are stored as 5, 5, 9.
    a.sysIds.push_back(std::max(sysId, a.sysIds.empty() ? int64_t(0) : a.sysIds.back()));
    // Every reference is remembered, finished or not, so InsertOrder's duplicate check and
    // ActionOrder's finished check both cover orders that are no longer in memory.
    a.refs.Insert(o.order.FrontID, o.order.SessionID, Trimmed(net::Raw(o.order.OrderRef)));
    if (o.Working()) a.orders.push_back(o);
}

// Adds one stored trade into the per-key totals that Positions reports. The key is the instrument,
// the direction of the lots involved, and whether the trade counts as today's.
void TradingEngine::CountTrade(Account& a, const StoredTrade& st) const {
    const CThostFtdcTradeField& t = st.record;
    const std::string id(net::Raw(t.InstrumentID));
    const int32_t idx = catalog_.FindInstrument(id);
    if (idx < 0) return;
    const ProductInfo& p = catalog_.ProductOf(size_t(idx));
    const bool open = t.OffsetFlag == kOffsetOpen;
    // A close affects the opposite side: a buy that closes is counted against the short (sell)
    // lots.
    const char lotDirection = open ? t.Direction : (t.Direction == kBuy ? kSell : kBuy);
    // Opens are always today's. A close counts as today's only when it is a close-today, or when
    // the product keeps no today/earlier split. A plain close on a split product therefore goes
    // under the earlier key.
    const bool today = open || t.OffsetFlag == kOffsetCloseToday || !p.separateToday;
    TradeTotals& x = a.tradeTotals[TradeTotalsKey{id, lotDirection, today}];
    // Notional value in price terms times the multiplier, with no currency rate applied.
    const double amount = t.Price * t.Volume * p.multiple;
    x.commission += st.commission;
    if (open) {
        x.openVolume += t.Volume;
        x.openAmount += amount;
    } else {
        x.closeVolume += t.Volume;
        x.closeAmount += amount;
        x.closeProfitByDate += st.closeProfitByDate;
        x.closeProfitByTrade += st.closeProfitByTrade;
        // Chooses the same figure that FillOrder adds to funds.closeProfit under the current
        // marking mode, so the position totals agree with the account.
        x.closeProfit += Math().MarkToMarket() ? st.closeProfitByDate : st.closeProfitByTrade;
    }
}

// Every state change of an order goes through here. The indexes are updated from the new status,
// the update time is stamped, the message is set, the record is written, and an RtnOrder is queued
// on the account's private stream.
void TradingEngine::ReportOrder(Account& a, OrderState& o) {
    Track(a, o);
    // Receives the date part of the stamp, which is not kept; only UpdateTime is stored.
    char date[9];
    Stamp(date, o.order.UpdateTime);
    // A cancelled order keeps the reason that CancelOrder wrote. Every other status, or a cancel
    // without a reason, gets the standard text for its status.
    net::WriteText(o.order.StatusMsg, o.order.OrderStatus == kOrderCanceled && o.order.StatusMsg[0]
                                          ? net::ReadText(o.order.StatusMsg)
                                          : StatusText(o.order.OrderStatus));
    // Each report carries a higher NotifySequence, so successive versions of the same order can be
    // put in order.
    o.order.NotifySequence++;
    WriteOrder(a, o);
    net::Packet pk = net::GetReportBufferFromCMD(net::cmd::kRtnOrder);
    std::memcpy(pk.body(), &o.order, sizeof o.order);
    AppendPrivate(a, std::move(pk));
}

// Returns no error when the requested volume fits within the matching lots held, less what working
// closes on the same side and date class have already frozen.
std::optional<TradeError> TradingEngine::CheckClose(const Account& a, size_t i, char direction,
                                                    char offset, int32_t volume) const {
    const InstrumentInfo& inst = catalog_.Instruments()[i];
    const ProductInfo& p = catalog_.ProductOf(inst);
    const AccountMath math = Math();
    // Closing with a buy consumes sell lots, and the reverse.
    const char lotDirection = direction == kBuy ? kSell : kBuy;
    // The today flag only matters for products that split today from earlier positions. There, a
    // close-today uses today's lots, while a plain close or a close-yesterday uses only earlier
    // lots.
    const bool today = offset == kOffsetCloseToday;
    int32_t held = 0, frozen = 0;
    for (const StoredLot& l : a.lots) {
        if (l.instrument != inst.id || l.direction != lotDirection) continue;
        if (p.separateToday && math.IsToday(l) != today) continue;
        held += l.volume;
    }
    for (const int32_t seq : a.working) {
        const OrderState* found = a.Order(seq);
        if (!found) continue;
        const OrderState& o = *found;
        if (o.Offset() == kOffsetOpen || o.order.Direction != direction) continue;
        if (net::Raw(o.order.InstrumentID) != inst.id) continue;
        if (p.separateToday && (o.Offset() == kOffsetCloseToday) != today) continue;
        frozen += o.order.VolumeTotal;
    }
    // For example, with 10 lots held and working closes totalling 4, a close of 6 passes and a
    // close of 7 is refused.
    if (volume <= held - frozen) return std::nullopt;
    if (!p.separateToday) return kErrOverClose;
    return today ? kErrOverCloseToday : kErrOverCloseYesterday;
}

// Checks the order, prices it, and checks its position or money. Then, inside one group
// transaction, it either queues the error report or creates, accepts and matches the order. A
// refused order still advances maxOrderRef.
std::optional<TradeError> TradingEngine::InsertOrder(Account& a, CThostFtdcInputOrderField& in,
                                                     const OrderOrigin& origin) {
    const int64_t now = clock_.NowUnixMs();
    // Numbering a reference past twelve digits would cut it short and repeat
    // an older one: the client has to give its own then.
    const bool refsExhausted = a.funds.maxOrderRef >= kMaxOrderRef;
    // An empty reference gets the next number after the highest seen; once the numbers are
    // exhausted it stays empty, and the check below refuses it.
    if (net::Raw(in.OrderRef).empty() && !refsExhausted)
        net::WriteRaw(in.OrderRef, std::to_string(a.funds.maxOrderRef + 1));
    // Is -1 for a reference that is not purely numeric, so such a reference never moves
    // maxOrderRef.
    const int64_t refNumber = OrderRefNumber(net::Raw(in.OrderRef));

    std::optional<TradeError> refusal;
    const std::string instrumentId(net::Raw(in.InstrumentID));
    const int32_t idx = catalog_.FindInstrument(instrumentId);
    const char offset = in.CombOffsetFlag[0];
    const std::string ref = Trimmed(net::Raw(in.OrderRef));
    // BrokerID and InvestorID may be left empty, but if given they must match. The reference,
    // after any automatic numbering, must not be blank.
    if ((!net::Raw(in.BrokerID).empty() && net::Raw(in.BrokerID) != options_.brokerId) ||
        (!net::Raw(in.InvestorID).empty() && net::Raw(in.InvestorID) != a.user) || ref.empty()) {
        refusal = kErrBadField;
    } else if (!a.confirmed) {
        refusal = kErrNotConfirmed;
    } else if (idx < 0) {
        refusal = kErrInstrumentNotFound;
    } else if ((in.Direction != kBuy && in.Direction != kSell) ||
               (offset != kOffsetOpen && offset != kOffsetClose && offset != kOffsetCloseToday &&
                offset != kOffsetCloseYesterday) ||
               (in.CombHedgeFlag[0] != '1' && in.CombHedgeFlag[0] != 0) ||
               (in.TimeCondition != '1' && in.TimeCondition != '3') ||
               (in.VolumeCondition != '1' && in.VolumeCondition != '3' &&
                in.VolumeCondition != 0) ||
               (in.OrderPriceType != '1' && in.OrderPriceType != '2' && in.OrderPriceType != '3' &&
                in.OrderPriceType != '4')) {
        refusal = kErrBadField;
    } else if (in.ContingentCondition != '1' && in.ContingentCondition != 0) {
        refusal = kErrUnsupported;
    } else if (in.VolumeTotalOriginal <= 0 || in.VolumeTotalOriginal > 1000) {
        refusal = kErrBadVolume;
    } else if (a.refs.Contains(origin.frontId, origin.sessionId, ref)) {
        refusal = kErrDuplicateOrderRef;
    } else if (!sessions_.IsTrading(entry_, catalog_.ProductOf(size_t(idx)).id, now)) {
        refusal = kErrNotTrading;
    }
    // Is null only when the instrument is unknown, and in that case a refusal is already set, so
    // the dereferences below never see null.
    const ProductInfo* p = idx >= 0 ? &catalog_.ProductOf(size_t(idx)) : nullptr;
    if (!refusal) {
        const auto& q = market_.Live(size_t(idx));
        const bool buy = in.Direction == kBuy;
        switch (in.OrderPriceType) {
            case '1':  // any price: a limit at the day's limit, never resting
                in.LimitPrice = buy ? q.UpperLimitPrice : q.LowerLimitPrice;
                // Forcing immediate-or-cancel means the unmatched remainder is cancelled after the
                // first match, instead of resting at the limit.
                in.TimeCondition = '1';
                break;
            case '3':  // best price
                in.LimitPrice = buy ? q.AskPrice1 : q.BidPrice1;
                break;
            case '4':  // last price
                in.LimitPrice = q.LastPrice;
                break;
            default:
                break;
        }
        // The price must already lie on the tick grid, within rounding; it is not moved to the
        // nearest tick.
        if (!OnTickGrid(in.LimitPrice, p->priceTick)) {
            refusal = kErrBadPriceTick;
        } else {
            // Within rounding noise of the grid: the grid's price is stored.
            in.LimitPrice = SnapToTick(in.LimitPrice, p->priceTick);
            // The limit check allows kPriceEps either side of the day's band.
            if (in.LimitPrice > q.UpperLimitPrice + kPriceEps ||
                in.LimitPrice < q.LowerLimitPrice - kPriceEps)
                refusal = kErrPriceLimit;
        }
    }
    if (!refusal && offset != kOffsetOpen)
        refusal = CheckClose(a, size_t(idx), in.Direction, offset, in.VolumeTotalOriginal);
    // Available funds are computed as if this order were already working; small negative values
    // down to -1e-6 count as rounding and pass.
    if (!refusal && offset == kOffsetOpen) {
        const ExtraOrder extra{size_t(idx), in.Direction, offset, in.LimitPrice,
                               in.VolumeTotalOriginal};
        if (Math().Figures(a, &extra).available < -1e-6) refusal = kErrNoMoney;
    }

    // Stays false if constructing the transaction throws, so Abandoned runs only once the group
    // has been joined and state may have changed.
    bool begun = false;
    try {
        // Refused when busy: nothing changed yet.
        SimStore::Transaction tx(store_, SimStore::Joins::Group);
        begun = true;
        JoinGroup(a);
        // Raised even for a refused order, so an automatically numbered reference is never handed
        // out twice.
        if (refNumber > a.funds.maxOrderRef) {
            a.funds.maxOrderRef = refNumber;
            WriteFunds(a);
        }
        if (refusal) {
            net::Packet pk = net::GetReportBufferFromCMD(net::cmd::kErrRtnOrderInsert);
            auto* info = reinterpret_cast<CThostFtdcRspInfoField*>(pk.body());
            info->ErrorID = refusal->id;
            net::WriteText(info->ErrorMsg, refusal->text);
            // The error packet is the response info followed by the input order, including any
            // reference numbering or price set above.
            std::memcpy(pk.body() + net::kRspInfoSize, &in, sizeof in);
            AppendPrivate(a, std::move(pk));
        } else {
            OrderState o;
            // seq numbers continue from orderCount, which CountOrder raises to the highest stored
            // seq.
            o.seq = a.orderCount + 1;
            o.order = NewOrder(a, in, origin, *p);
            net::WriteRaw(o.order.OrderLocalID, std::to_string(o.seq));
            o.order.BrokerOrderSeq = o.seq;
            o.order.OrderSubmitStatus = kSubmitInsertSubmitted;
            o.order.OrderStatus = kOrderUnknown;
            a.orderCount = o.seq;
            a.orders.push_back(o);
            a.refs.Insert(origin.frontId, origin.sessionId, ref);
            const int32_t seq = o.seq;
            // First report: submitted, with status unknown. No order is added between push_back
            // and back(), so back() is this order.
            ReportOrder(a, a.orders.back());
            // The exchange takes it.
            OrderState& accepted = a.orders.back();
            const std::string sysId = NextId("order");
            net::WriteRaw(accepted.order.OrderSysID, sysId);
            // Recording the number lets ActionOrder recognise the order by its system id after it
            // has been pruned.
            a.sysIds.push_back(std::stoll(sysId));
            accepted.order.SequenceNo = accepted.seq;
            accepted.order.OrderSubmitStatus = kSubmitAccepted;
            accepted.order.OrderStatus = kOrderNoTradeQueueing;
            Stamp(accepted.order.InsertDate, accepted.order.ActiveTime);
            ReportOrder(a, accepted);
            // Matched as an incoming order, so any fill trades at the book's price rather than at
            // its limit.
            TryMatch(a, seq, size_t(idx), true);
            // Looked up again by seq before deciding on the remainder.
            OrderState& after = *a.Order(seq);
            // Immediate-or-cancel orders, including the any-price type forced to it above, give up
            // what did not trade. All-or-nothing orders are cancelled inside TryMatch.
            if (after.Working() && in.TimeCondition == '1')
                CancelOrder(a, after, "已撤单报单被拒绝:立即成交剩余指令已撤销");
            WriteFunds(a);  // the fills wrote their lots
        }
        tx.Commit();
    } catch (...) {
        if (begun) Abandoned(a);
        throw;
    }
    // Runs only after a successful commit. On an exception control never reaches here, and the
    // finished orders stay in memory.
    Prune(a);
    Deliver();
    return refusal;
}

// Returns true only when a fill took place. Callers use that to decide whether the funds need
// writing.
bool TradingEngine::TryMatch(Account& a, int32_t seq, size_t i, bool aggressive) {
    OrderState* found = a.Order(seq);
    if (!found) return false;
    OrderState& o = *found;
    if (!o.Working() || o.order.VolumeTotal <= 0) return false;
    const auto& q = market_.Live(i);
    const bool buy = o.order.Direction == kBuy;
    // A buy matches the best ask and a sell matches the best bid.
    const double best = buy ? q.AskPrice1 : q.BidPrice1;
    const int32_t bestVolume = buy ? q.AskVolume1 : q.BidVolume1;
    // The negated comparison also rejects a NaN price. An empty level means nothing can trade.
    if (!(best > 0) || bestVolume <= 0) return false;
    const double limit = o.order.LimitPrice;
    // A buy needs a limit at or above the ask and a sell a limit at or below the bid, within
    // kPriceEps. For example, a buy at 3500.0 against an ask of 3500.2 does not trade.
    if (buy ? limit < best - kPriceEps : limit > best + kPriceEps) return false;
    // All-or-nothing orders take nothing unless the level covers them.
    if (o.order.VolumeCondition == '3' && bestVolume < o.order.VolumeTotal) {
        // Only an incoming order is cancelled here; a resting all-or-nothing order keeps waiting
        // for a level deep enough.
        if (aggressive) CancelOrder(a, o, "已撤单报单被拒绝:全部成交指令无法成交");
        return false;
    }
    double price = 0;
    // Takes at most the order's remaining volume from the best level, and sets the price it traded
    // at.
    const int32_t taken = market_.TakeBest(i, buy, o.order.VolumeTotal, price);
    if (taken <= 0) return false;
    // An incoming order takes the book's price; a resting one trades at its own.
    FillOrder(a, seq, i, aggressive ? price : limit, taken);
    return true;
}

// Tries every resting order on instrument i against the live book, all in one transaction. On
// failure, every account touched is reloaded before the exception is rethrown.
void TradingEngine::MatchResting(size_t i) {
    if (resting_[i].empty()) return;
    // A fill changes the index: walk a copy.
    const std::vector<std::pair<std::string, int32_t>> resting(resting_[i].begin(),
                                                               resting_[i].end());
    // Opened only when a working order is actually tried, so a pass with nothing to do writes
    // nothing.
    std::optional<SimStore::Transaction> tx;
    std::vector<Account*> touched;
    try {
        for (const auto& [user, seq] : resting) {
            Account* a = Find(user);
            const OrderState* o = a ? a->Order(seq) : nullptr;
            if (!o || !o->Working()) continue;
            if (!tx) tx.emplace(store_);
            // Pairs are sorted by user, so one account's orders come together, and comparing with
            // the last entry keeps each account in the list only once.
            if (touched.empty() || touched.back() != a) touched.push_back(a);
            // Funds are written only after a fill has changed them.
            if (TryMatch(*a, seq, i, false)) WriteFunds(*a);
        }
        if (tx) tx->Commit();
    } catch (...) {
        // Drops the uncommitted transaction before the touched accounts are reloaded.
        tx.reset();
        for (Account* a : touched) ReloadAccount(*a);
        throw;
    }
    for (Account* a : touched) Prune(*a);
}

// Builds the trade record, opens a lot or closes lots oldest first, books commission and close
// profit in account currency, and updates and reports the order. It then stores the trade, checks
// the margin peak and queues the RtnTrade.
void TradingEngine::FillOrder(Account& a, int32_t seq, size_t i, double price, int32_t volume) {
    OrderState& o = *a.Order(seq);
    const InstrumentInfo& inst = catalog_.Instruments()[i];
    const ProductInfo& p = catalog_.ProductOf(inst);
    const AccountMath math = Math();
    // Converts amounts in the instrument's currency into the account's currency, through
    // InAccount.
    const double rate = math.Rate(i);
    const int64_t now = clock_.NowUnixMs();

    StoredTrade st;
    CThostFtdcTradeField& t = st.record;
    net::WriteRaw(t.BrokerID, options_.brokerId);
    net::WriteRaw(t.InvestorID, a.user);
    net::WriteRaw(t.InstrumentID, inst.id);
    std::memcpy(t.OrderRef, o.order.OrderRef, sizeof t.OrderRef);
    net::WriteRaw(t.UserID, a.user);
    net::WriteRaw(t.ExchangeID, p.exchange);
    // Right-aligned in a fixed width, as exchanges number trades: ids of one
    // width sort as text in the order the trades happened, and the client
    // takes older lots of one day in that order.
    std::string tradeId = NextId("trade");
    if (tradeId.size() < kTradeIdWidth) tradeId.insert(0, kTradeIdWidth - tradeId.size(), ' ');
    net::WriteRaw(t.TradeID, tradeId);
    t.Direction = o.order.Direction;
    std::memcpy(t.OrderSysID, o.order.OrderSysID, sizeof t.OrderSysID);
    net::WriteRaw(t.ParticipantID, options_.brokerId);
    net::WriteRaw(t.ClientID, a.user);
    t.TradingRole = '1';
    net::WriteRaw(t.ExchangeInstID, inst.id);
    t.OffsetFlag = o.Offset();
    t.HedgeFlag = o.order.CombHedgeFlag[0] ? o.order.CombHedgeFlag[0] : '1';
    t.Price = price;
    t.Volume = volume;
    Stamp(t.TradeDate, t.TradeTime);
    t.TradeType = '0';
    t.PriceSource = o.order.Direction == kBuy ? '2' : '1';
    std::memcpy(t.TraderID, o.order.TraderID, sizeof t.TraderID);
    std::memcpy(t.OrderLocalID, o.order.OrderLocalID, sizeof t.OrderLocalID);
    net::WriteRaw(t.ClearingPartID, options_.brokerId);
    // Trades are numbered one past the running count; tradeCount is only raised after the order
    // report.
    t.SequenceNo = a.tradeCount + 1;
    net::WriteRaw(t.TradingDay, DateText(tradingDay_));
    t.SettlementID = 1;
    t.BrokerOrderSeq = o.order.BrokerOrderSeq;
    t.TradeSource = '0';
    // The foreign entry trades in several currencies: each trade says which.
    if (entry_ == Entry::Foreign) net::WriteRaw(t.InvestUnitID, p.currency);

    // An open adds one lot that carries the trade id, the price and the trading day.
    if (o.Offset() == kOffsetOpen) {
        StoredLot lot;
        lot.id = a.nextLotId++;
        lot.instrument = inst.id;
        lot.exchange = p.exchange;
        lot.direction = o.order.Direction;
        lot.hedge = t.HedgeFlag;
        lot.openDate = tradingDay_;
        lot.tradeId = tradeId;
        lot.volume = volume;
        lot.openPrice = price;
        a.lots.push_back(lot);
        WriteLot(a, lot.id);
        st.commission = InAccount(OpenCommissionOf(p, price, volume), rate);
    } else {
        const char lotDirection = o.order.Direction == kBuy ? kSell : kBuy;
        const bool closeToday = o.Offset() == kOffsetCloseToday;
        // Oldest lots first: yesterday's before today's.
        std::vector<size_t> order;
        for (size_t k = 0; k < a.lots.size(); ++k) {
            const StoredLot& l = a.lots[k];
            if (l.instrument != inst.id || l.direction != lotDirection || l.volume <= 0) continue;
            if (p.separateToday && math.IsToday(l) != closeToday) continue;
            order.push_back(k);
        }
        // A stable sort keeps lots opened on the same date in the order they were added, which is
        // the order of their trades.
        std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
            return a.lots[x].openDate < a.lots[y].openDate;
        });
        // For example, closing 5 against an older lot of 3 and a newer lot of 4 takes 3 and then
        // 2, leaving the newer lot at 2.
        int32_t left = volume;
        std::vector<int64_t> touched;
        for (size_t k : order) {
            if (left == 0) break;
            StoredLot& l = a.lots[k];
            const int32_t take = std::min(left, l.volume);
            StoredLot part = l;
            part.volume = take;
            // Money of each lot closed in whole cents of the instrument's
            // currency, then converted.
            const double byDate =
                InAccount(ProfitOf(p, l.direction, math.ReferencePrice(l, i), price, take), rate);
            const double byTrade =
                InAccount(ProfitOf(p, l.direction, l.openPrice, price, take), rate);
            // Each lot closed is charged by its own rate (today's or older).
            st.commission += InAccount(CloseCommissionOf(p, price, take, math.IsToday(l)), rate);
            st.closeProfitByDate += byDate;
            st.closeProfitByTrade += byTrade;
            l.volume -= take;
            l.closeVolume += take;
            l.closeAmount += price * take * p.multiple;
            l.closeProfitByDate += byDate;
            l.closeProfitByTrade += byTrade;
            left -= take;
            touched.push_back(l.id);
        }
        if (left > 0)
            Log(LogLevel::Error, "engine", "close trade found fewer lots than checked",
                {{"user", a.user}, {"instrument", inst.id}, {"missing", std::to_string(left)}});
        // Fully closed lots are removed from memory once their figures have been booked.
        a.lots.erase(std::remove_if(a.lots.begin(), a.lots.end(),
                                    [](const StoredLot& l) { return l.volume <= 0; }),
                     a.lots.end());
        for (const int64_t id : touched) WriteLot(a, id);
        // The account's close profit takes the by-date or by-trade figure according to the marking
        // mode, matching CountTrade.
        a.funds.closeProfit += math.MarkToMarket() ? st.closeProfitByDate : st.closeProfitByTrade;
    }
    a.funds.commission += st.commission;

    o.order.VolumeTraded += volume;
    o.order.VolumeTotal -= volume;
    o.order.ZCETotalTradedVolume = o.order.VolumeTraded;
    // The order stays working while volume is left, reported as partly traded.
    o.order.OrderStatus = o.order.VolumeTotal <= 0 ? kOrderAllTraded : kOrderPartTradedQueueing;
    // Clears any earlier reason, so ReportOrder writes the standard text for the new status.
    o.order.StatusMsg[0] = 0;
    market_.RecordTrade(i, price, volume, o.order.Direction == kBuy, now);
    ReportOrder(a, o);
    ++a.tradeCount;
    CountTrade(a, st);
    store_.InsertTrade(int32_t(entry_), a.user, tradingDay_, t.SequenceNo, st);
    // Runs after the lots and funds have changed, so the margin it measures includes this fill.
    NoteMarginPeak(a);
    net::Packet pk = net::GetReportBufferFromCMD(net::cmd::kRtnTrade);
    std::memcpy(pk.body(), &t, sizeof t);
    AppendPrivate(a, std::move(pk));
}

void TradingEngine::CancelOrder(Account& a, OrderState& o, const char* why) {
    // The status is set before ReportOrder, so Track takes the order out of the working and
    // resting indexes.
    o.order.OrderStatus = kOrderCanceled;
    net::WriteText(o.order.StatusMsg, why);
    // Receives the date part of the stamp, which is not kept; only CancelTime is stored.
    char date[9];
    Stamp(date, o.order.CancelTime);
    ReportOrder(a, o);
}

std::optional<TradeError> TradingEngine::ActionOrder(Account& a,
                                                     CThostFtdcInputOrderActionField& act,
                                                     const OrderOrigin& origin) {
    std::optional<TradeError> refusal;
    OrderState* target = nullptr;
    const std::string sysId = Trimmed(net::Raw(act.OrderSysID));
    const std::string ref = Trimmed(net::Raw(act.OrderRef));
    // A zero front or session means the caller's own.
    const int32_t front = act.FrontID != 0 ? act.FrontID : origin.frontId;
    const int32_t session = act.SessionID != 0 ? act.SessionID : origin.sessionId;
    // A system id, when given, takes precedence. Otherwise the reference must match within the
    // front and session.
    for (OrderState& o : a.orders) {
        const bool bySys = !sysId.empty() && Trimmed(net::Raw(o.order.OrderSysID)) == sysId;
        const bool byRef = sysId.empty() && !ref.empty() && o.order.FrontID == front &&
                           o.order.SessionID == session &&
                           Trimmed(net::Raw(o.order.OrderRef)) == ref;
        if (bySys || byRef) {
            target = &o;
            break;
        }
    }
    // Not in memory: finished and written, or never placed.
    bool finished = target && !target->Working();
    if (!target && !sysId.empty()) {
        const int64_t n = OrderSysNumber(sysId);
        // sysIds is kept non-decreasing by CountOrder, so a binary search finds any number this
        // entry has issued.
        finished = n >= 0 && std::binary_search(a.sysIds.begin(), a.sysIds.end(), n);
    } else if (!target && !ref.empty()) {
        // refs holds every reference ever placed, so one that is found there but not in memory
        // belongs to a finished order.
        finished = a.refs.Contains(front, session, ref);
    }
    // Only delete ('0' or empty) is carried out; modify ('3') is reported as unsupported, and any
    // other flag as a bad field.
    if (act.ActionFlag != '0' && act.ActionFlag != 0)
        refusal = act.ActionFlag == '3' ? kErrUnsupported : kErrBadActionField;
    else if (sysId.empty() && ref.empty())
        refusal = kErrBadActionField;
    else if (finished)
        refusal = kErrOrderFinished;
    else if (!target)
        refusal = kErrOrderNotFound;

    bool begun = false;
    try {
        SimStore::Transaction tx(store_, SimStore::Joins::Group);
        begun = true;
        JoinGroup(a);
        if (refusal) {
            net::Packet pk = net::GetReportBufferFromCMD(net::cmd::kErrRtnOrderAction);
            auto* info = reinterpret_cast<CThostFtdcRspInfoField*>(pk.body());
            info->ErrorID = refusal->id;
            net::WriteText(info->ErrorMsg, refusal->text);
            std::memcpy(pk.body() + net::kRspInfoSize, &act, sizeof act);
            AppendPrivate(a, std::move(pk));
        } else {
            CancelOrder(a, *target, "已撤单");
        }
        tx.Commit();
    } catch (...) {
        if (begun) Abandoned(a);
        throw;
    }
    Prune(a);
    Deliver();
    return refusal;
}

// Returns 0 for an unknown instrument.
int32_t TradingEngine::MaxOrderVolume(const Account& a, std::string_view instrument, char direction,
                                      char offset) {
    const int32_t idx = catalog_.FindInstrument(instrument);
    if (idx < 0) return 0;
    const auto& q = market_.Live(size_t(idx));
    if (offset != kOffsetOpen) {
        int32_t lo = 0;
        // Closes try each volume up to 1000 and stop at the first one CheckClose refuses. For
        // example, with 7 held and 2 frozen, the result is 5.
        for (int32_t v = 1; v <= 1000; ++v) {
            if (CheckClose(a, size_t(idx), direction, offset, v)) break;
            lo = v;
        }
        return lo;
    }
    // Opens are sized at the day's limit price on their side, the highest price a buy could pay
    // and the lowest a sell could get.
    const double price = direction == kBuy ? q.UpperLimitPrice : q.LowerLimitPrice;
    const AccountMath math = Math();
    int32_t lo = 0, hi = 1000;
    while (lo < hi) {
        // Rounding the midpoint up makes every step shrink the range: with lo 0 and hi 1, mid is
        // 1. The search assumes that available funds fall as volume grows.
        const int32_t mid = (lo + hi + 1) / 2;
        const ExtraOrder extra{size_t(idx), direction, kOffsetOpen, price, mid};
        if (math.Figures(a, &extra).available >= -1e-6)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

}  // namespace cl::sim
