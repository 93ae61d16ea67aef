/*
 * Lookups and edits over TAccountData's lists. Ordinary orders are found through a key index that
 * stores each row's position counted from the far end of OrderList. The index is rebuilt lazily
 * whenever its recorded size differs from the list's size, and OrderAddedAtFront extends it
 * cheaply. A hit is re-checked against the row, so a list changed in place falls back to a scan.
 * Condition orders, position lines and contract banks are always scanned linearly.
 */
#include "state/account_data.h"

#include "net/ctp_text.h"

namespace cl::state {

using cl::net::Raw;

namespace {

// Linear scan from the front, so of two rows with the same key the one at the lower index (the
// newer one in a newest-first list) is returned.
template <class List>
int32_t FindByKey(const List& list, std::string_view orderRef, int32_t frontId, int32_t sessionId) {
    for (size_t i = 0; i < list.size(); ++i) {
        const CThostFtdcOrderField& o = list[i];
        if (o.FrontID == frontId && o.SessionID == sessionId && Raw(o.OrderRef) == orderRef) {
            return int32_t(i);
        }
    }
    return -1;
}

// The NUL separator keeps the OrderRef apart from the binary IDs. Without it, refs "1" and "12"
// could run into the raw ID bytes and produce equal keys.
std::string OrderIndexKey(std::string_view orderRef, int32_t frontId, int32_t sessionId) {
    std::string key(orderRef);
    key.push_back('\0');
    key.append(reinterpret_cast<const char*>(&frontId), sizeof frontId);
    key.append(reinterpret_cast<const char*>(&sessionId), sizeof sessionId);
    return key;
}

}  // namespace

// Entry s describes OrderList[n-1-s]. With n = 3, s = 0 is the oldest row, at index 2. Later
// writes overwrite earlier ones, so a duplicate key ends up pointing at the row with the lower
// list index.
void TAccountData::RebuildOrderIndex() const {
    orderIndex_.clear();
    // Stays invalid while the map is half built; the size is stored only when the loop has
    // finished.
    orderIndexSize_ = kNoIndex;
    const size_t n = OrderList.size();
    orderIndex_.reserve(n);
    // Oldest first, so that of two rows with one key the newer is found, as
    // a scan from the front would.
    for (size_t s = 0; s < n; ++s) {
        const CThostFtdcOrderField& o = OrderList[n - 1 - s];
        orderIndex_[OrderIndexKey(Raw(o.OrderRef), o.FrontID, o.SessionID)] = s;
    }
    orderIndexSize_ = n;
}

void TAccountData::OrderAddedAtFront() {
    const size_t n = OrderList.size();
    // Extends the index only if it was in step with the list before this push; otherwise the next
    // FindOrder rebuilds it in full. The new front row gets far-end position n-1, which overwrites
    // any older row with the same key.
    if (n == 0 || orderIndexSize_ != n - 1) return;  // rebuilt when next asked
    const CThostFtdcOrderField& o = OrderList.front();
    orderIndex_[OrderIndexKey(Raw(o.OrderRef), o.FrontID, o.SessionID)] = n - 1;
    orderIndexSize_ = n;
}

int32_t TAccountData::FindOrder(std::string_view orderRef, int32_t frontId,
                                int32_t sessionId) const {
    // Any size mismatch, including kNoIndex after OrderListReplaced, forces a full rebuild first.
    if (orderIndexSize_ != OrderList.size()) RebuildOrderIndex();
    const auto it = orderIndex_.find(OrderIndexKey(orderRef, frontId, sessionId));
    if (it == orderIndex_.end()) return -1;
    // Converts the far-end position back to a list index. For example, with 5 rows and stored
    // position 4, this gives index 0, the newest row.
    const size_t i = OrderList.size() - 1 - it->second;
    const CThostFtdcOrderField& o = OrderList[i];
    if (o.FrontID == frontId && o.SessionID == sessionId && Raw(o.OrderRef) == orderRef)
        return int32_t(i);
    // The list changed in place without OrderListReplaced: scan, and index
    // it afresh at the next look-up.
    orderIndexSize_ = kNoIndex;
    return FindByKey(OrderList, orderRef, frontId, sessionId);
}

int32_t TAccountData::FindConditionOrder(std::string_view orderRef, int32_t frontId,
                                         int32_t sessionId) const {
    return FindByKey(ConditionOrderList, orderRef, frontId, sessionId);
}

int32_t TAccountData::UpdateConditionOrder(const CThostFtdcOrderField& order) {
    int32_t i = FindConditionOrder(Raw(order.OrderRef), order.FrontID, order.SessionID);
    if (i >= 0) {
        ConditionOrderList[size_t(i)] = order;
    } else {
        ConditionOrderList.push_back(order);
    }
    return i;
}

// Direction, hedge and Code must all match; the first matching line found is returned.
TPositionRec* TAccountData::FindPosition(std::string_view id, char direction, char hedge) {
    for (TPositionRec& p : PositionList) {
        if (p.Direct == direction && p.Hedge == hedge && Raw(p.Code) == id) return &p;
    }
    return nullptr;
}

const TPositionRec* TAccountData::FindPosition(std::string_view id, char direction,
                                               char hedge) const {
    // Safe to cast away const here because the non-const overload only reads the list.
    return const_cast<TAccountData*>(this)->FindPosition(id, direction, hedge);
}

int32_t TAccountData::GetClosableVolume(std::string_view id, char direction, int32_t& today) const {
    const TPositionRec* p = FindPosition(id, direction, '1');
    if (!p) {
        today = 0;
        return 0;
    }
    // Only frozen volume of the LongFrozen kind is taken off today's volume, while both frozen
    // kinds come off the total. For example, Volume 10, TVol 4, LongFrozen 1 and ShortFrozen 2
    // give today = 3 and a result of 7.
    today = p->TVol - p->LongFrozen;
    return p->Volume - p->LongFrozen - p->ShortFrozen;
}

bool TAccountData::AddContractBank(const CThostFtdcContractBankField& rec) {
    // Linear search on BankName alone; other fields of a repeated bank are not merged in.
    for (const CThostFtdcContractBankField& b : ContractBankList) {
        if (Raw(b.BankName) == Raw(rec.BankName)) return false;
    }
    ContractBankList.push_back(rec);
    return true;
}

}  // namespace cl::state
