// One investor's trading state for the current trading day: funds, open
// position lots, the day's orders and trades, the private report flow and
// the settlement confirmation.
//
// AccountFigures derives everything the broker computes from that state
// (margin on the larger side where the exchange allows it, frozen margin and
// commission of working orders, position profit, balance, available funds),
// always from scratch, so nothing derived can drift from what it derives from.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "net/ctp_records.h"
#include "net/package_head.h"
#include "sim/market_catalog.h"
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

struct Account {
    std::string user;
    std::string name;
    PasswordHash password;
    StoredFunds funds;
    std::vector<StoredLot> lots;           // open lots, oldest first
    std::vector<OrderState> orders;        // the day's orders, in order of arrival
    std::vector<StoredTrade> trades;       // the day's trades
    std::vector<net::Packet> privateFlow;  // the day's reports; RptID = index + 1
    bool confirmed = false;
    std::string confirmDate, confirmTime;
    int64_t nextLotId = 1;
    // Kept by the engine, so that no order path walks the whole day: the
    // seq of every working order, and the OrderKey of every order.
    std::set<int32_t> working;
    std::unordered_set<std::string> orderKeys;
    int64_t marginPeak = 0;  // cents: the most margin occupied so far today
};

// What makes an order unique for the day: front, session and reference.
inline std::string OrderKey(int32_t front, int32_t session, std::string_view ref) {
    return std::to_string(front) + ":" + std::to_string(session) + ":" + std::string(ref);
}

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
