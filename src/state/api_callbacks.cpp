// The trader callbacks of the connection context: every answer and report of
// the trade front is filed in the store, logged and announced to the main
// window here. All of them run on the trade connection's reader thread.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <type_traits>
#include <unordered_map>

#include "net/ctp_text.h"
#include "state/api_context.h"
#include "state/calc_terms.h"
#include "state/group_margin.h"
#include "state/list_refresh.h"
#include "state/name_tables.h"
#include "state/order_calc.h"
#include "state/position_calc.h"

namespace cl::state {
namespace {

// Contexts by callback tag: the callback table holds plain functions.
std::mutex g_contextsLock;
// Tag to live context. Entries are added in the constructor and erased in the destructor, both
// under g_contextsLock.
std::unordered_map<int32_t, TApiContext*> g_contexts;
// Each context takes the next value, so a late callback for a destroyed context cannot reach a
// newer one.
std::atomic<int32_t> g_nextTag{1};

// A null info gives an empty text; Failed treats null as success.
std::string Text(const CThostFtdcRspInfoField* info) {
    return info ? net::ReadText(info->ErrorMsg) : std::string();
}
bool Failed(const CThostFtdcRspInfoField* info) {
    return info && info->ErrorID != 0;
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    // Output is cut at 1023 bytes; vsnprintf always ends the buffer with a NUL.
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

std::string Money(double v) {
    // Two decimals; for example, 1234.5 becomes "1234.50".
    return Format("%0.2f", v);
}

}  // namespace

struct TApiContext::Callbacks {
    // Runs f with the context of the tag, when it still exists. The context is
    // removed from the map before its facades go, and the facades stop their
    // readers before the context is freed.
    template <class F>
    static void With(int32_t tag, F&& f) {
        // The pointer is copied under the lock, and f then runs without holding it, so callbacks
        // of different contexts do not serialise on g_contextsLock.
        TApiContext* ctx;
        {
            std::lock_guard<std::mutex> g(g_contextsLock);
            auto it = g_contexts.find(tag);
            if (it == g_contexts.end()) return;
            ctx = it->second;
        }
        f(*ctx);
    }

    static void EndWait(TApiContext& c, bool last) {
        // Only the final record of an answer releases the caller that is waiting on waiting_.
        if (last) c.waiting_ = false;
    }
    static TTradeStore& S(TApiContext& c) { return c.store_; }
    static void Log(TApiContext& c, const std::string& text, bool withTime = true) {
        c.store_.AddLog(text, withTime);
    }
    static void Post(TApiContext& c, uint16_t msg, intptr_t w, intptr_t l) {
        c.store_.PostToMainForm(msg, w, l);
    }

    static void OnFrontConnected(int32_t tag) {
        With(tag, [](TApiContext& c) {
            Log(c, "交易已连接!");
            c.TradeConnectStatus = 2;
            // A login status still at 2 means this is a reconnect after a logged-in session. The
            // context flags a re-login and posts the reconnect message with l = 1.
            if (c.TradeLoginStatus == 2) {
                c.ReLoginDue = true;
                Post(c, kMsgTradeReconnected, 0, 1);
            }
            // Cleared on every connect, whether it is the first one or a reconnect.
            c.waiting_ = false;
        });
    }

    static void OnFrontDisconnected(int32_t tag, int32_t reason) {
        With(tag, [reason](TApiContext& c) {
            Log(c, "交易连接断开!");
            // The answers of queries in flight are gone with the connection.
            AbandonAllRefreshes(S(c));
            c.waiting_ = false;
            int32_t expected = 2;
            // Moves the status from 2 to -1 only if it is still 2. A second disconnect, or one
            // before the link was up, therefore neither sets the error nor posts kMsgTradeLost.
            if (c.TradeConnectStatus.compare_exchange_strong(expected, -1)) {
                c.SetLastError("交易连接断开");
                Post(c, kMsgTradeLost, reason, 0);
            }
        });
    }

    static void OnRspAuthenticate(int32_t tag, CThostFtdcRspAuthenticateField*,
                                  CThostFtdcRspInfoField* info, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            {
                std::lock_guard<std::mutex> g(c.infoLock_);
                // AuthResult becomes 1 only for an answer with info present and ErrorID 0. A
                // missing info counts as a failure.
                c.info_.AuthResult = info && info->ErrorID == 0 ? 1 : 0;
            }
            c.SetLastError(Text(info));
            Log(c, "客户端认证:" + Text(info));
            EndWait(c, last);
        });
    }

    static void OnRspUserLogin(int32_t tag, CThostFtdcRspUserLoginField* rec,
                               CThostFtdcRspInfoField* info, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (Failed(info)) {
                const std::string text = Text(info);
                // Only a refusal whose text contains this marker moves the login status to -1.
                // Other refusals leave the status as it was and only record the text.
                if (text.find("不合法") != std::string::npos) c.TradeLoginStatus = -1;
                c.SetLastError(text);
            } else if (rec && rec->UserID[0]) {
                bool otherInvestor;
                {
                    std::lock_guard<std::mutex> g(c.infoLock_);
                    // The user ID is cut to 12 characters before it is compared and stored.
                    const std::string investor(net::Raw(rec->UserID).substr(0, 12));
                    otherInvestor = investor != c.info_.InvestorID;
                    c.info_.BrokerID = net::Raw(rec->BrokerID);
                    c.info_.InvestorID = investor;
                    c.info_.FrontID = rec->FrontID;
                    c.info_.SessionID = rec->SessionID;
                    c.info_.TradingDay = net::Raw(rec->TradingDay);
                    // Cleared so that OnRspQryInvestor fills the name again for this login.
                    c.info_.InvestorName.clear();
                }
                const std::string maxRef(net::Raw(rec->MaxOrderRef));
                char* end = nullptr;
                const long ref = std::strtol(maxRef.c_str(), &end, 10);
                // strtol must consume the whole text; otherwise the ref restarts at 1. For
                // example, "42" gives 42, while "" and "4a" both give 1.
                c.orderRef_ = maxRef.empty() || *end != '\0' ? 1 : int32_t(ref);
                c.store_.SetTradingDay(net::Raw(rec->TradingDay));
                // Another account's trades may share an exchange's TradeID;
                // the same account keeps its keys, so a replay stays a repeat.
                if (otherInvestor)
                    c.store_.WithAccount([](TAccountData& a) { a.AppliedTrades.clear(); });
                c.TradeLoginStatus = 2;
                c.SetLastError("登录成功");
                Log(c, "交易登录成功!");
            } else {
                c.TradeLoginStatus = -1;
                c.SetLastError("未知原因");
            }
            EndWait(c, last);
        });
    }

    static void OnRspUserLogout(int32_t tag, CThostFtdcUserLogoutField*, CThostFtdcRspInfoField*,
                                int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            EndWait(c, last);
            // Set after EndWait, so the waiting caller can briefly see the old login status.
            c.TradeLoginStatus = 0;
        });
    }

    static void OnRspUserPasswordUpdate(int32_t tag, CThostFtdcUserPasswordUpdateField* rec,
                                        CThostFtdcRspInfoField* info, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (info) {
                c.SetLastError(Text(info));
                Log(c, "修改密码:" + Text(info));
                if (info->ErrorID == 0 && rec) {
                    std::lock_guard<std::mutex> g(c.infoLock_);
                    // Kept as the login keeps it (UTF-8), so the next change
                    // compares like with like even for a Chinese password.
                    c.savedPassword_ = net::ReadText(rec->NewPassword);
                }
                // w carries the ErrorID, so 0 means the new password was accepted. A null info
                // posts w = 1 instead.
                Post(c, kMsgPasswordAnswered, info->ErrorID, 0);
            } else {
                c.SetLastError("未知错误!");
                Post(c, kMsgPasswordAnswered, 1, 0);
            }
            EndWait(c, last);
        });
    }

    static void OnRspOrderInsert(int32_t tag, CThostFtdcInputOrderField* rec,
                                 CThostFtdcRspInfoField* info, int32_t, bool) {
        With(tag, [&](TApiContext& c) {
            const std::string text = Text(info);
            // The short text goes to the log without a time. The fuller line with instrument,
            // direction and offset follows it with a time.
            Log(c, "委托失败:" + text, false);
            intptr_t lParam = 0;
            if (rec) {
                const std::string full =
                    "委托失败:" + text + " -> 合约(" + std::string(net::Raw(rec->InstrumentID)) +
                    ") " + DirectionName(rec->Direction) + " " + OffsetName(rec->CombOffsetFlag[0]);
                Log(c, full);
                if (rec->CombOffsetFlag[0] != '0') {
                    // Non-zero when the refusal is about the close volume; the
                    // UI re-reads the positions then.
                    const size_t a = full.find("平仓量超");
                    const size_t b = full.find("不足");
                    // l is the sum of (position + 1) of each marker found, so 0 means neither
                    // marker appeared. For example, one marker at byte 10 and the other absent
                    // give 11. This is checked only for close orders, where the offset is not '0'.
                    lParam = intptr_t((a == std::string::npos ? 0 : a + 1) +
                                      (b == std::string::npos ? 0 : b + 1));
                }
            }
            Post(c, kMsgOrderRefused, 0, lParam);
        });
    }

    static void OnRspOrderAction(int32_t tag, CThostFtdcInputOrderActionField* rec,
                                 CThostFtdcRspInfoField* info, int32_t, bool) {
        With(tag, [&](TApiContext& c) {
            std::string text;
            if (rec) {
                text = "合约:(" + std::string(net::Raw(rec->InstrumentID)) +
                       ") 报单编号:" + std::string(net::Raw(rec->OrderSysID));
            }
            if (Failed(info)) {
                // On failure the error is logged twice: once alone without a time, once joined to
                // the instrument and order number.
                Log(c, "撤单失败: " + Text(info), false);
                text = "撤单失败: " + Text(info) + " -> " + text;
            }
            Log(c, text);
        });
    }

    static void OnRspSettlementInfoConfirm(int32_t tag, CThostFtdcSettlementInfoConfirmField* rec,
                                           CThostFtdcRspInfoField*, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (rec) {
                std::lock_guard<std::mutex> g(c.infoLock_);
                c.info_.ConfirmDate = net::Raw(rec->ConfirmDate);
            }
            Log(c, "账单确认成功!");
            EndWait(c, last);
        });
    }

    static void OnRspQrySettlementInfoConfirm(int32_t tag,
                                              CThostFtdcSettlementInfoConfirmField* rec,
                                              CThostFtdcRspInfoField*, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (rec && rec->ConfirmDate[0]) {
                std::string day;
                {
                    std::lock_guard<std::mutex> g(c.infoLock_);
                    c.info_.ConfirmDate = net::Raw(rec->ConfirmDate);
                    day = c.info_.TradingDay;
                }
                Log(c, "账单日期：" + std::string(net::Raw(rec->ConfirmDate)) + "当前日期:" + day);
            } else {
                Log(c, "当日账单未确认!");
            }
            EndWait(c, last);
        });
    }

    static void OnRspQryOrder(int32_t tag, CThostFtdcOrderField* rec, CThostFtdcRspInfoField* info,
                              int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (Failed(info)) Log(c, "查询委托失败:" + Text(info));
            // Records are collected even from a failed answer. A record with both OrderSysID and
            // OrderRef empty is skipped.
            if (rec && rec->OrderSysID[0] + rec->OrderRef[0] != 0) AddAnsweredOrder(S(c), *rec);
            if (last) {
                // A refused query tells nothing about the orders: keep them.
                if (Failed(info)) {
                    AbandonRefresh(S(c), TRefreshList::Orders);
                } else {
                    FinishOrdersRefresh(S(c));
                }
                Log(c, "委托查询完成");
                // l = -1 here, unlike the other query posts, which send 0.
                Post(c, kMsgOrdersQueried, 0, -1);
            }
            EndWait(c, last);
        });
    }

    static void OnRspQryTrade(int32_t tag, CThostFtdcTradeField* rec, CThostFtdcRspInfoField* info,
                              int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (Failed(info)) {
                Log(c, "查询成交失败:" + Text(info));
            } else if (rec && rec->TradeID[0]) {
                // Unlike orders, a trade record is not collected when its answer carries an error.
                AddAnsweredTrade(S(c), *rec);
            }
            if (last) {
                if (Failed(info)) {
                    AbandonRefresh(S(c), TRefreshList::Trades);
                } else {
                    FinishTradesRefresh(S(c));
                }
                Log(c, "成交查询完成");
                Post(c, kMsgTradesQueried, 0, 0);
            }
            EndWait(c, last);
        });
    }

    static void OnRspQryInvestorPosition(int32_t tag, CThostFtdcInvestorPositionField* rec,
                                         CThostFtdcRspInfoField* info, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (Failed(info)) {
                Log(c, "查询持仓失败:" + Text(info));
            } else if (rec && rec->InstrumentID[0]) {
                PositionFromQuery(S(c), *rec);
            }
            if (last) {
                // Positions have no refresh in flight; they are edited directly, and their
                // snapshot is published once the last record is in.
                S(c).PublishRows(kRowsPositions);
                Post(c, kMsgPositionsQueried, 0, 0);
            }
            EndWait(c, last);
        });
    }

    static void OnRspQryTradingAccount(int32_t tag, CThostFtdcTradingAccountField* rec,
                                       CThostFtdcRspInfoField* info, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (Failed(info)) {
                Log(c, "查询资金失败:" + Text(info));
            } else if (rec) {
                S(c).SetTradingAccount(*rec);
                Log(c, "资金查询完成,权益:" + Money(rec->Balance) +
                           " 可用:" + Money(rec->Available) + " 保证金:" + Money(rec->CurrMargin));
                // Posted only for a successful answer with a record. A failure just logs.
                Post(c, kMsgFundsChanged, 0, 0);
            }
            EndWait(c, last);
        });
    }

    static void OnRspQryInvestor(int32_t tag, CThostFtdcInvestorField* rec, CThostFtdcRspInfoField*,
                                 int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (rec) {
                std::lock_guard<std::mutex> g(c.infoLock_);
                c.info_.InvestorName = net::ReadText(rec->InvestorName);
            }
            EndWait(c, last);
        });
    }

    static void OnRspQryInstrumentMarginRate(int32_t tag, CThostFtdcInstrumentMarginRateField* rec,
                                             CThostFtdcRspInfoField*, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (rec && rec->InstrumentID[0]) S(c).SetMarginRate(*rec);
            EndWait(c, last);
        });
    }

    static void OnRspQryInstrumentCommissionRate(int32_t tag,
                                                 CThostFtdcInstrumentCommissionRateField* rec,
                                                 CThostFtdcRspInfoField*, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (rec && rec->InstrumentID[0]) S(c).SetCommissionRate(*rec);
            EndWait(c, last);
        });
    }

    static void OnRspQryExchange(int32_t tag, CThostFtdcExchangeField* rec, CThostFtdcRspInfoField*,
                                 int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (rec && rec->ExchangeID[0]) S(c).AddExchange(*rec);
            EndWait(c, last);
        });
    }

    static void OnRspQryProduct(int32_t tag, CThostFtdcProductField* rec, CThostFtdcRspInfoField*,
                                int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            try {
                if (rec) S(c).AddProduct(*rec);
            } catch (const std::exception& e) {
                Log(c, std::string("QryProd:") + e.what());
            }
            EndWait(c, last);
        });
    }

    static void OnRspQryInstrument(int32_t tag, CThostFtdcInstrumentField* rec,
                                   CThostFtdcRspInfoField* info, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            try {
                if (Failed(info)) {
                    Log(c, "查询合约失败:" + Text(info));
                    c.SetLastError(Text(info));
                } else if (rec && rec->IsTrading == 1 &&
                           (rec->ProductClass == '1' || rec->ProductClass == '3')) {
                    S(c).AddOrUpdateInstrument(*rec);
                }
                if (last) {
                    // The index is rebuilt once on the last record, not after each addition.
                    Log(c, "合约查询完成,Count=" + std::to_string(S(c).InstrumentCount() + 1));
                    S(c).RebuildInstrumentIndex();
                }
            } catch (const std::exception& e) {
                Log(c, std::string("QryCode:") + e.what());
            }
            EndWait(c, last);
        });
    }

    static void OnRspQryDepthMarketData(int32_t tag, CThostFtdcDepthMarketDataField* rec,
                                        CThostFtdcRspInfoField*, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (rec) S(c).UpdateDepthQuote(rec);
            EndWait(c, last);
        });
    }

    static void OnRspQrySettlementInfo(int32_t tag, CThostFtdcSettlementInfoField* rec,
                                       CThostFtdcRspInfoField* info, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            {
                std::lock_guard<std::mutex> g(c.infoLock_);
                if (Failed(info)) {
                    // A refusal replaces anything collected so far with the error text, and the
                    // GBK conversion below is skipped.
                    c.settlementText_ = Text(info);
                } else if (rec) {
                    // The statement arrives in 500-byte GBK pieces that may cut
                    // a character in two: join the bytes, convert at the end.
                    c.settlementText_.append(rec->Content, net::Raw(rec->Content).size());
                }
                // Converted once, on a successful last piece. Until then settlementText_ holds raw
                // GBK bytes.
                if (last && !Failed(info)) c.settlementText_ = net::GbkToUtf8(c.settlementText_);
            }
            EndWait(c, last);
        });
    }

    // Answers of an assessment call other than the one waiting are late
    // answers of an earlier call: dropped.
    template <class Record>
    static void OnAssessmentAnswer(int32_t tag, Record* rec, CThostFtdcRspInfoField* info,
                                   int32_t request, bool last) {
        With(tag, [&](TApiContext& c) {
            {
                std::lock_guard<std::mutex> g(c.infoLock_);
                // Returning here also skips EndWait, so a dropped late answer never releases the
                // current wait. assessmentDone_ drops any records that arrive after the last one.
                if (request != c.assessmentRequest_ || c.assessmentDone_) return;
                if (Failed(info)) {
                    c.assessment_.Error = Text(info);
                } else if (rec) {
                    // Day records accumulate, while a summary record replaces the previous one.
                    if constexpr (std::is_same_v<Record, CThostFtdcAssessmentDayField>)
                        c.assessment_.Days.push_back(*rec);
                    else
                        c.assessment_.Figures = *rec;
                }
                if (last) c.assessmentDone_ = true;
            }
            EndWait(c, last);
        });
    }
    static void OnRspQryAssessmentDay(int32_t tag, CThostFtdcAssessmentDayField* rec,
                                      CThostFtdcRspInfoField* info, int32_t request, bool last) {
        OnAssessmentAnswer(tag, rec, info, request, last);
    }
    static void OnRspQryAssessment(int32_t tag, CThostFtdcAssessmentField* rec,
                                   CThostFtdcRspInfoField* info, int32_t request, bool last) {
        OnAssessmentAnswer(tag, rec, info, request, last);
    }

    static void OnRspQryInvestorPositionDetail(int32_t tag,
                                               CThostFtdcInvestorPositionDetailField* rec,
                                               CThostFtdcRspInfoField* info, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (Failed(info)) {
                Log(c, "查询持仓明细失败:" + Text(info));
            } else if (rec && rec->Volume > 0) {
                AddAnsweredDetail(S(c), *rec);
            }
            if (last) {
                if (Failed(info)) {
                    AbandonRefresh(S(c), TRefreshList::Details);
                } else {
                    FinishDetailsRefresh(S(c));
                }
                Log(c, "持仓查询完成");
                Post(c, kMsgDetailsQueried, 0, 0);
            }
            EndWait(c, last);
        });
    }

    static void OnRspQryInvestorProductGroupMargin(int32_t tag,
                                                   CThostFtdcInvestorProductGroupMarginField* rec,
                                                   CThostFtdcRspInfoField*, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            // Groups with an empty ID are ignored.
            if (rec && rec->ProductGroupID[0]) SetGroupMargin(S(c), *rec);
            EndWait(c, last);
        });
    }

    static void OnRspQryExchangeMarginRate(int32_t tag, CThostFtdcExchangeMarginRateField* rec,
                                           CThostFtdcRspInfoField*, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (rec && rec->InstrumentID[0]) S(c).SetExchangeMarginRate(*rec);
            EndWait(c, last);
        });
    }

    static void OnRspQryExchangeRate(int32_t tag, CThostFtdcExchangeRateField* rec,
                                     CThostFtdcRspInfoField* info, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (Failed(info)) {
                Log(c, "查询汇率失败：" + Text(info));
            } else if (rec && rec->FromCurrencyID[0]) {
                S(c).AddExchangeRate(*rec);
            }
            EndWait(c, last);
        });
    }

    static void OnRspQryProductGroup(int32_t tag, CThostFtdcProductGroupField* rec,
                                     CThostFtdcRspInfoField*, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (rec && rec->ProductID[0]) S(c).AddProductGroup(*rec);
            EndWait(c, last);
        });
    }

    static void OnRspQryContractBank(int32_t tag, CThostFtdcContractBankField* rec,
                                     CThostFtdcRspInfoField*, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (rec && rec->BankName[0]) S(c).AddContractBank(*rec);
            if (last) {
                // The count is read under the account lock because the bank list belongs to
                // TAccountData.
                const size_t n = S(c).WithAccount(
                    [](const TAccountData& a) { return a.ContractBankList.size(); });
                Log(c, "查询签约银行完成:签约行条数" + std::to_string(n));
                Post(c, kMsgBanksQueried, 0, 0);
            }
            EndWait(c, last);
        });
    }

    static void OnRspQryBrokerTradingParams(int32_t tag, CThostFtdcBrokerTradingParamsField* rec,
                                            CThostFtdcRspInfoField*, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (rec) S(c).SetBrokerTradingParams(*rec);
            EndWait(c, last);
        });
    }

    static void OnRtnOrder(int32_t tag, CThostFtdcOrderField* rec) {
        if (!rec) return;
        With(tag, [&](TApiContext& c) {
            // An empty ContingentCondition also counts as an ordinary order. Everything else goes
            // to the condition list, posted with w = 1.
            if (rec->ContingentCondition == '1' || rec->ContingentCondition == 0) {
                // Noted under the account lock before UpdateOrder changes the list.
                S(c).WithAccount([&](TAccountData& a) { NoteOrderReport(a, *rec); });
                const int32_t index = UpdateOrder(S(c), *rec, true);
                UpdateWorkingOrder(S(c), *rec);
                // l is the index that UpdateOrder returns.
                Post(c, kMsgOrderReport, 0, index);
                Log(c,
                    Format("委托信息(%s):合约(%s),%s-%s 价格 %f,剩余数量(%d),当前状态(%s)(%s %s)",
                           std::string(net::Raw(rec->OrderSysID)).c_str(),
                           std::string(net::Raw(rec->InstrumentID)).c_str(),
                           DirectionName(rec->Direction), OffsetName(rec->CombOffsetFlag[0]),
                           rec->LimitPrice, rec->VolumeTotal, OrderStatusName(rec->OrderStatus),
                           std::string(net::Raw(rec->InsertDate)).c_str(),
                           std::string(net::Raw(rec->InsertTime)).c_str()));
            } else {
                const int32_t index =
                    S(c).WithAccount([&](TAccountData& a) { return a.UpdateConditionOrder(*rec); });
                // l is -1 when the condition order was appended, otherwise its replaced index.
                Post(c, kMsgOrderReport, 1, index);
            }
        });
    }

    static void OnRtnTrade(int32_t tag, CThostFtdcTradeField* rec) {
        if (!rec) return;
        With(tag, [&](TApiContext& c) {
            int32_t index = -1;
            // The check and the application run in one calculation, so a repeat is rejected before
            // it can touch the positions. The lambda's return value becomes fresh.
            const bool fresh = RunCalc(S(c), [&](TCalc& calc) {
                if (!NoteTradeReport(calc.a, *rec)) return false;
                index = ApplyTrade(calc, *rec);
                return true;
            });
            if (!fresh) {
                // A replayed flow: the trade is in the positions already.
                Log(c,
                    "重复的成交回报已忽略:成交编号(" + std::string(net::Raw(rec->TradeID)) + ")");
                // A repeat is neither added to the trade list nor posted to the window.
                return;
            }
            Log(c, Format("收到成交:合约(%s),%s-%s,数量(%d),成交价:%0.2f",
                          std::string(net::Raw(rec->InstrumentID)).c_str(),
                          DirectionName(rec->Direction), OffsetName(rec->OffsetFlag), rec->Volume,
                          rec->Price));
            // Added to the trade list only after the positions have been updated inside RunCalc.
            AddTrade(S(c), *rec);
            Post(c, kMsgTradeReport, 0, index);
        });
    }

    static void OnRtnInstrumentStatus(int32_t tag, CThostFtdcInstrumentStatusField* rec) {
        if (!rec) return;
        With(tag, [&](TApiContext& c) {
            if (rec->InstrumentID[0]) {
                S(c).SetInstrumentStatus(*rec);
            } else if (S(c).IsForeign()) {
                Post(c, kMsgForeignStatus, 0, 0);
            }
        });
    }

    static std::string ParkedText(const CThostFtdcParkedOrderField& p) {
        return Format("合约(%s - %s) 价格:%f 数量:%d StopPrice:%f 条件:%s",
                      std::string(net::Raw(p.InstrumentID)).c_str(), DirectionName(p.Direction),
                      p.LimitPrice, p.VolumeTotalOriginal, p.StopPrice,
                      ConditionName(p.ContingentCondition));
    }

    static void OnRspParkedOrderInsert(int32_t tag, CThostFtdcParkedOrderField* rec,
                                       CThostFtdcRspInfoField* info, int32_t, bool) {
        With(tag, [&](TApiContext& c) {
            if (Failed(info)) Log(c, "添加预埋单失败:" + Text(info));
            if (rec) Log(c, "添加预埋单:" + ParkedText(*rec));
        });
    }

    static void OnRspRemoveParkedOrder(int32_t tag, CThostFtdcRemoveParkedOrderField*,
                                       CThostFtdcRspInfoField* info, int32_t, bool) {
        With(tag, [&](TApiContext& c) {
            if (Failed(info)) Log(c, "删除预埋单失败:" + Text(info));
        });
    }

    static void OnRspQryParkedOrder(int32_t tag, CThostFtdcParkedOrderField* rec,
                                    CThostFtdcRspInfoField*, int32_t, bool last) {
        With(tag, [&](TApiContext& c) {
            if (rec && rec->InstrumentID[0]) Log(c, "预埋单:" + ParkedText(*rec));
            EndWait(c, last);
        });
    }

    // Bank transfers and their reversals: sign +1 adds to the deposit side,
    // -1 to the withdrawal side. Only a successful report moves funds.
    template <class Record>
    static void Transfer(int32_t tag, const Record* rec, int sign, const char* what) {
        if (!rec) return;
        With(tag, [&](TApiContext& c) {
            const double amount = rec->TradeAmount;
            // Only status '0' with ErrorID 0 changes the account; every report is still logged and
            // posted.
            if (rec->TransferStatus == '0' && rec->ErrorID == 0) {
                S(c).WithAccount([&](TAccountData& a) {
                    auto& t = a.TradingAccount;
                    (sign > 0 ? t.Deposit : t.Withdraw) += amount;
                    t.Balance += sign * amount;
                    t.Available += sign * amount;
                    t.WithdrawQuota += sign * amount;
                });
            }
            Log(c, Format("%s：金额(%0.2f)", what, amount) + "，信息：" +
                       net::ReadText(rec->ErrorMsg));
            Post(c, kMsgFundsChanged, 0, 0);
        });
    }
    static void TransferFailed(int32_t tag, const CThostFtdcReqTransferField* rec,
                               const CThostFtdcRspInfoField* info) {
        With(tag, [&](TApiContext& c) {
            // A null record logs an amount of 0.00.
            Log(c, Format("收到出金失败回报：金额(%0.2f)", rec ? rec->TradeAmount : 0.0) +
                       "，错误信息：" + Text(info));
            Post(c, kMsgFundsChanged, 0, 0);
        });
    }

    static TStruct_TraderSpi Table() {
        // Value-initialised, so every callback not assigned below stays null.
        TStruct_TraderSpi t{};
        t.OnFrontConnected = OnFrontConnected;
        t.OnFrontDisconnected = OnFrontDisconnected;
        t.OnRspAuthenticate = OnRspAuthenticate;
        t.OnRspUserLogin = OnRspUserLogin;
        t.OnRspUserLogout = OnRspUserLogout;
        t.OnRspUserPasswordUpdate = OnRspUserPasswordUpdate;
        t.OnRspOrderInsert = OnRspOrderInsert;
        t.OnRspOrderAction = OnRspOrderAction;
        t.OnRspSettlementInfoConfirm = OnRspSettlementInfoConfirm;
        t.OnRspQrySettlementInfoConfirm = OnRspQrySettlementInfoConfirm;
        t.OnRspQryOrder = OnRspQryOrder;
        t.OnRspQryTrade = OnRspQryTrade;
        t.OnRspQryInvestorPosition = OnRspQryInvestorPosition;
        t.OnRspQryTradingAccount = OnRspQryTradingAccount;
        t.OnRspQryInvestor = OnRspQryInvestor;
        t.OnRspQryInstrumentMarginRate = OnRspQryInstrumentMarginRate;
        t.OnRspQryInstrumentCommissionRate = OnRspQryInstrumentCommissionRate;
        t.OnRspQryExchange = OnRspQryExchange;
        t.OnRspQryProduct = OnRspQryProduct;
        t.OnRspQryInstrument = OnRspQryInstrument;
        t.OnRspQryDepthMarketData = OnRspQryDepthMarketData;
        t.OnRspQrySettlementInfo = OnRspQrySettlementInfo;
        t.OnRspQryAssessmentDay = OnRspQryAssessmentDay;
        t.OnRspQryAssessment = OnRspQryAssessment;
        t.OnRspQryInvestorPositionDetail = OnRspQryInvestorPositionDetail;
        t.OnRspQryInvestorProductGroupMargin = OnRspQryInvestorProductGroupMargin;
        t.OnRspQryExchangeMarginRate = OnRspQryExchangeMarginRate;
        t.OnRspQryExchangeRate = OnRspQryExchangeRate;
        t.OnRspQryProductGroup = OnRspQryProductGroup;
        t.OnRspQryContractBank = OnRspQryContractBank;
        t.OnRspQryBrokerTradingParams = OnRspQryBrokerTradingParams;
        t.OnRtnOrder = OnRtnOrder;
        t.OnRtnTrade = OnRtnTrade;
        t.OnRtnInstrumentStatus = OnRtnInstrumentStatus;
        t.OnRspParkedOrderInsert = OnRspParkedOrderInsert;
        t.OnRspRemoveParkedOrder = OnRspRemoveParkedOrder;
        t.OnRspQryParkedOrder = OnRspQryParkedOrder;
        t.OnRtnFromBankToFutureByBank = [](int32_t tag, CThostFtdcRspTransferField* r) {
            Transfer(tag, r, +1, "收到入金回报");
        };
        t.OnRtnFromBankToFutureByFuture = [](int32_t tag, CThostFtdcRspTransferField* r) {
            Transfer(tag, r, +1, "收到入金回报");
        };
        t.OnRtnFromFutureToBankByBank = [](int32_t tag, CThostFtdcRspTransferField* r) {
            Transfer(tag, r, -1, "收到出金回报");
        };
        t.OnRtnFromFutureToBankByFuture = [](int32_t tag, CThostFtdcRspTransferField* r) {
            Transfer(tag, r, -1, "收到出金回报");
        };
        t.OnRtnRepealFromBankToFutureByBank = [](int32_t tag, CThostFtdcRspRepealField* r) {
            // A deposit reversal is booked like a withdrawal: it adds to Withdraw and takes the
            // amount off the balances.
            Transfer(tag, r, -1, "收到入金冲正回报");
        };
        t.OnRtnRepealFromBankToFutureByFutureManual = [](int32_t tag, CThostFtdcRspRepealField* r) {
            Transfer(tag, r, -1, "收到入金冲正回报");
        };
        t.OnRtnRepealFromBankToFutureByFuture = [](int32_t tag, CThostFtdcRspRepealField* r) {
            Transfer(tag, r, -1, "收到入金冲正回报");
        };
        t.OnRtnRepealFromFutureToBankByBank = [](int32_t tag, CThostFtdcRspRepealField* r) {
            // A withdrawal reversal adds to Deposit and puts the amount back on the balances.
            Transfer(tag, r, +1, "收到出金冲正回报");
        };
        t.OnRtnRepealFromFutureToBankByFutureManual = [](int32_t tag, CThostFtdcRspRepealField* r) {
            Transfer(tag, r, +1, "收到出金冲正回报");
        };
        t.OnRtnRepealFromFutureToBankByFuture = [](int32_t tag, CThostFtdcRspRepealField* r) {
            Transfer(tag, r, +1, "收到出金冲正回报");
        };
        t.OnErrRtnBankToFutureByFuture = [](int32_t tag, CThostFtdcReqTransferField* r,
                                            CThostFtdcRspInfoField* info) {
            TransferFailed(tag, r, info);
        };
        t.OnRspFromBankToFutureByFuture = [](int32_t tag, CThostFtdcReqTransferField* r,
                                             CThostFtdcRspInfoField* info, int32_t,
                                             bool) { TransferFailed(tag, r, info); };
        return t;
    }
};

TStruct_TraderSpi TApiContext::CallbackTable() {
    return Callbacks::Table();
}

TApiContext::TApiContext(TTradeStore& store, ApiContextOptions options)
    : store_(store), options_(options), tag_(g_nextTag++) {
    std::lock_guard<std::mutex> g(g_contextsLock);
    g_contexts[tag_] = this;
}

TApiContext::~TApiContext() {
    {
        std::lock_guard<std::mutex> g(g_contextsLock);
        // Erased before the facades go, so a callback that arrives afterwards finds no context and
        // returns.
        g_contexts.erase(tag_);
    }
    std::lock_guard<std::mutex> g(facadeLock_);
    // Released under facadeLock_, so no other holder of that lock can use a facade while it is
    // being freed.
    api_.reset();
    longQuote_.reset();
    queryQuote_.reset();
}

}  // namespace cl::state
