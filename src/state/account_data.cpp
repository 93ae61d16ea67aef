#include "state/account_data.h"

#include "net/ctp_text.h"

namespace cl::state {

using cl::net::Raw;

namespace {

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

}  // namespace

int32_t TAccountData::FindOrder(std::string_view orderRef, int32_t frontId,
                                int32_t sessionId) const {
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

TPositionRec* TAccountData::FindPosition(std::string_view id, char direction, char hedge) {
    for (TPositionRec& p : PositionList) {
        if (p.Direct == direction && p.Hedge == hedge && Raw(p.Code) == id) return &p;
    }
    return nullptr;
}

const TPositionRec* TAccountData::FindPosition(std::string_view id, char direction,
                                               char hedge) const {
    return const_cast<TAccountData*>(this)->FindPosition(id, direction, hedge);
}

int32_t TAccountData::GetClosableVolume(std::string_view id, char direction, int32_t& today) const {
    const TPositionRec* p = FindPosition(id, direction, '1');
    if (!p) {
        today = 0;
        return 0;
    }
    today = p->TVol - p->LongFrozen;
    return p->Volume - p->LongFrozen - p->ShortFrozen;
}

bool TAccountData::AddContractBank(const CThostFtdcContractBankField& rec) {
    for (const CThostFtdcContractBankField& b : ContractBankList) {
        if (Raw(b.BankName) == Raw(rec.BankName)) return false;
    }
    ContractBankList.push_back(rec);
    return true;
}

}  // namespace cl::state
