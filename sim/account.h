// One investor's trading state for the current trading day: funds, open
// position lots, working orders, the day's counters and the settlement
// confirmation. The day's finished orders, its trades and its report flow
// are kept only in the store, so memory does not grow with the day.
//
// AccountFigures derives everything the broker computes from that state
// (margin on the larger side where the exchange allows it, frozen margin and
// commission of working orders, position profit, balance, available funds),
// always from scratch, so nothing derived can drift from what it derives from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "net/ctp_records.h"
#include "net/package_head.h"
#include "sim/market_catalog.h"
#include "sim/order_refs.h"
#include "sim/password_hash.h"
#include "sim/sim_store.h"

namespace cl::sim {

class MarketGenerator;

// CTP order status and submit status codes.
inline constexpr char kOrderAllTraded = '0';
inline constexpr char kOrderPartTradedQueueing = '1';
inline constexpr char kOrderNoTradeQueueing = '3';
inline constexpr char kOrderCanceled = '5';
inline constexpr char kOrderUnknown = 'a';
inline constexpr char kSubmitInsertSubmitted = '0';
inline constexpr char kSubmitAccepted = '3';

// CTP offset flags.
inline constexpr char kOffsetOpen = '0';
inline constexpr char kOffsetClose = '1';
inline constexpr char kOffsetCloseToday = '3';
inline constexpr char kOffsetCloseYesterday = '4';

struct OrderState {
    int32_t seq = 0;  // order number of the account's day, from 1
    CThostFtdcOrderField order{};
    bool Working() const {
        return order.OrderStatus == kOrderNoTradeQueueing ||
               order.OrderStatus == kOrderPartTradedQueueing || order.OrderStatus == kOrderUnknown;
    }
    char Offset() const { return order.CombOffsetFlag[0]; }
};

// What the day's trades of one position record add up to, summed in the
// order of the trades (so a position answer adds them as it always has).
struct TradeTotals {
    double commission = 0;
    int32_t openVolume = 0;
    double openAmount = 0;
    int32_t closeVolume = 0;
    double closeAmount = 0;
    double closeProfitByDate = 0;
    double closeProfitByTrade = 0;
    double closeProfit = 0;
};
// Instrument, lot direction, and whether the trade counts as today's.
using TradeTotalsKey = std::tuple<std::string, char, bool>;

struct Account {
    std::string user;
    std::string name;
    PasswordHash password;
    StoredFunds funds;
    std::vector<StoredLot> lots;  // open lots, oldest first
    // Working orders, and finished ones until their record is written; in
    // order of seq.
    std::vector<OrderState> orders;
    int32_t orderCount = 0;  // the day's orders: the last seq
    int32_t tradeCount = 0;  // the day's trades: the last SequenceNo
    int32_t flowCount = 0;   // the day's private reports: the last RptID
    // OrderSysID of each of the day's orders (index seq - 1); rising, as the
    // entry numbers them.
    std::vector<int64_t> sysIds;
    OrderRefs refs;  // every order's reference, for the duplicate check
    std::map<TradeTotalsKey, TradeTotals> tradeTotals;
    bool confirmed = false;
    std::string confirmDate, confirmTime;
    int64_t nextLotId = 1;
    // The seq of every working order, so that no order path walks the day.
    std::set<int32_t> working;
    int64_t marginPeak = 0;  // cents: the most margin occupied so far today
    // How far a history query has copied the running day's trades into the
    // daily history (`day` 0: not yet this run), so the next query copies
    // only the trades since.
    struct HistoryCopy {
        int32_t day = 0;
        int32_t upToSeq = 0;  // the last trade seq copied
        int32_t rows = 0;     // the day's history trades written
    } historyCopy;

    // The open lot with that id (lots are kept in order of id).
    const StoredLot* Lot(int64_t id) const {
        auto it = std::lower_bound(lots.begin(), lots.end(), id,
                                   [](const StoredLot& l, int64_t v) { return l.id < v; });
        return it != lots.end() && it->id == id ? &*it : nullptr;
    }
    OrderState* Order(int32_t seq) {
        auto it = std::lower_bound(orders.begin(), orders.end(), seq,
                                   [](const OrderState& o, int32_t s) { return o.seq < s; });
        return it != orders.end() && it->seq == seq ? &*it : nullptr;
    }
    const OrderState* Order(int32_t seq) const { return const_cast<Account*>(this)->Order(seq); }
};

// Money of one margin group: the lots of one instrument, or of a whole
// product where only the larger side is charged.
struct GroupFigures {
    std::string productGroup;  // product id for larger-side groups, else ""
    bool largerSide = false;
    double longMargin = 0, shortMargin = 0;
    double longFrozen = 0, shortFrozen = 0;
    double Charged() const {
        return largerSide ? std::max(longMargin, shortMargin) : longMargin + shortMargin;
    }
    double Required() const {
        return largerSide ? std::max(longMargin + longFrozen, shortMargin + shortFrozen)
                          : longMargin + shortMargin + longFrozen + shortFrozen;
    }
};

// An order not yet placed, counted as if it were working (for the funds check).
struct ExtraOrder {
    size_t instrument = 0;
    char direction = '0';
    char offset = '0';
    double price = 0;
    int32_t volume = 0;
};

struct AccountFigures {
    double currMargin = 0;  // after the larger-side rule
    double frozenMargin = 0;
    double frozenCommission = 0;
    double positionProfit = 0;
    double balance = 0;
    double available = 0;
    std::map<std::string, GroupFigures> groups;
};

// Per-lot facts shared by the figures, the position records and statements.
class AccountMath {
  public:
    AccountMath(const MarketCatalog& catalog, const MarketGenerator& market, int32_t tradingDay)
        : catalog_(catalog), market_(market), tradingDay_(tradingDay) {}

    // The domestic market marks positions to market every day: yesterday's
    // lots count from the previous settlement. The foreign one counts profit
    // from the opening price.
    bool MarkToMarket() const { return catalog_.GetEntry() == Entry::Domestic; }
    bool IsToday(const StoredLot& lot) const { return lot.openDate == tradingDay_; }
    int32_t TradingDay() const { return tradingDay_; }

    // Price the lot's margin and profit count from.
    double ReferencePrice(const StoredLot& lot, size_t instrument) const;
    double LastPrice(size_t instrument) const;
    double PreSettlement(size_t instrument) const;
    double Rate(size_t instrument) const;  // instrument currency -> account currency

    // In the account currency.
    double LotMargin(const StoredLot& lot, size_t instrument) const;
    double LotProfit(const StoredLot& lot, size_t instrument, double markPrice) const;
    double LotProfitByTrade(const StoredLot& lot, size_t instrument, double markPrice) const;
    // Frozen margin and commission of `volume` lots of a working order.
    double OrderMargin(size_t instrument, double price, int32_t volume) const;
    double OrderCommission(size_t instrument, char offset, double price, int32_t volume) const;

    AccountFigures Figures(const Account& account, const ExtraOrder* extra = nullptr) const;
    // Figures with every lot marked to the given prices (settlement).
    AccountFigures FiguresAt(const Account& account, const std::vector<double>& marks) const;

    static std::string GroupKey(const ProductInfo& p, const InstrumentInfo& inst);

  private:
    AccountFigures Compute(const Account& account, const ExtraOrder* extra,
                           const std::vector<double>* marks) const;

    const MarketCatalog& catalog_;
    const MarketGenerator& market_;
    int32_t tradingDay_;
};

}  // namespace cl::sim
