// The account side of the store: orders, trades, position details, position
// lines, funds, broker parameters, group margins and contract banks.
//
// A plain aggregate without a lock of its own: TTradeStore guards all of it
// with its account lock (the PositionList lock, widened to every account
// collection so that one calculation sees and leaves them consistent).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "net/ctp_records.h"
#include "state/row_snapshot.h"
#include "state/store_records.h"

namespace cl::state {

// How the last refresh of a list from its query ended (list_refresh.h).
enum class TRefreshOutcome : uint8_t {
    None,         // nothing finished yet
    Replaced,     // the answer replaced the list
    KeptCurrent,  // the answer could not be placed against the reports that
                  // arrived meanwhile; the list as the reports left it stays
};

// One list's refresh in flight: the answer is collected aside and swapped in
// when its last record is in; the reports that arrive meanwhile are noted so
// that the swap neither doubles nor loses them.
struct TListRefresh {
    bool Active = false;
    std::vector<CThostFtdcTradeField> TradesMeanwhile;
    std::vector<CThostFtdcOrderField> OrdersMeanwhile;
    TRefreshOutcome Outcome = TRefreshOutcome::None;
};

struct TAccountRefreshes {
    TListRefresh Details, Orders, Trades;
    std::vector<CThostFtdcInvestorPositionDetailField> DetailAnswer;
    std::vector<CThostFtdcOrderField> OrderAnswer;  // ordinary and condition orders
    std::vector<CThostFtdcTradeField> TradeAnswer;
};

struct TAccountData {
    // Ordinary orders (ContingentCondition '1'), newest first; key OrderRef +
    // FrontID + SessionID.
    std::deque<CThostFtdcOrderField> OrderList;
    // Ordinary orders in status '1' or '3', newest first; key OrderSysID.
    std::deque<CThostFtdcOrderField> WorkingOrderList;
    // Orders with any other ContingentCondition; key as OrderList.
    std::vector<CThostFtdcOrderField> ConditionOrderList;
    std::deque<CThostFtdcTradeField> TradeList;  // newest first
    // Order of arrival, or newest first once sorted.
    std::deque<CThostFtdcInvestorPositionDetailField> PositionDetailList;
    std::vector<TPositionRec> PositionList;  // key Code + Direct + Hedge
    CThostFtdcTradingAccountField TradingAccount{};
    CThostFtdcBrokerTradingParamsField BrokerTradingParams{};
    std::vector<TMarginRecord> MarginRecordList;                // key product group id
    std::vector<CThostFtdcContractBankField> ContractBankList;  // unique by BankName
    char TradingDay[9] = {};  // current trading day, from the trade login
    // Grid lists (TRowList bits) changed since the store last published
    // their snapshots. Whoever changes PositionList, WorkingOrderList,
    // OrderList, TradeList or PositionDetailList marks them; the store
    // republishes the marked ones as the account lock is released.
    uint8_t RowsChanged = 0;
    // Lists (bits) that since their last publication only grew at the front
    // or (orders only: trades never change) changed rows in place, those rows
    // as positions counted from the far end (the oldest row is 0, so rows
    // added at the front move none): their snapshots copy only what changed.
    // RowsChanged wins over these.
    uint8_t RowsEdited = 0;
    std::vector<size_t> EditedOrderRows;
    // Refreshes of the details, orders and trades from their queries.
    TAccountRefreshes Refresh;
    // Trade reports already applied (TradeKey), so a report delivered twice
    // (a replayed flow) is never counted twice.
    std::unordered_set<std::string> AppliedTrades;

    void MarkRowsChanged(uint8_t lists) { RowsChanged |= lists; }
    // The order list grew at the front, or its row at index (list order)
    // was replaced in place; the same for the trade list.
    void MarkOrderRowsAdded() { RowsEdited |= kRowsOrders; }
    void MarkOrderRowEdited(size_t index) {
        RowsEdited |= kRowsOrders;
        EditedOrderRows.push_back(OrderList.size() - 1 - index);
    }
    void MarkTradeRowsAdded() { RowsEdited |= kRowsTrades; }

    // Index in OrderList of the order with this key, or -1. Looked up in an
    // index of the keys (a busy day's replay looks up every report), kept
    // by UpdateOrder's additions and rebuilt after OrderListReplaced or when
    // the list's size disagrees with it.
    int32_t FindOrder(std::string_view orderRef, int32_t frontId, int32_t sessionId) const;
    // After a row was added at the front of OrderList / after the list was
    // replaced or reordered.
    void OrderAddedAtFront();
    void OrderListReplaced() { orderIndexSize_ = kNoIndex; }
    // Index in ConditionOrderList of the order with this key, or -1.
    int32_t FindConditionOrder(std::string_view orderRef, int32_t frontId, int32_t sessionId) const;
    // Replaces the condition order with the same key or appends it; returns
    // the index found, or -1 when appended.
    int32_t UpdateConditionOrder(const CThostFtdcOrderField& order);
    // The position line (id, direction, hedge), or null.
    TPositionRec* FindPosition(std::string_view id, char direction, char hedge);
    const TPositionRec* FindPosition(std::string_view id, char direction, char hedge) const;
    // For the line (id, direction, hedge '1'): Volume - LongFrozen - ShortFrozen,
    // with today = TVol - LongFrozen; both 0 without a line.
    int32_t GetClosableVolume(std::string_view id, char direction, int32_t& today) const;
    // Appends unless a bank with the same BankName is stored; returns whether
    // it was appended.
    bool AddContractBank(const CThostFtdcContractBankField& rec);

  private:
    static constexpr size_t kNoIndex = size_t(-1);
    void RebuildOrderIndex() const;
    // Order key -> position counted from the far end of OrderList (the oldest
    // row is 0, so additions at the front move none); built for a list of
    // orderIndexSize_ rows.
    mutable std::unordered_map<std::string, size_t> orderIndex_;
    mutable size_t orderIndexSize_ = kNoIndex;
};

}  // namespace cl::state
