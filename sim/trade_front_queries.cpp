// The trade front's requests after login: orders, settlement, password and
// every query of the command table.
#include <algorithm>
#include <cstring>

#include "net/command_table.h"
#include "net/ctp_text.h"
#include "net/trade_command_ids.h"
#include "sim/accounting.h"
#include "sim/reference_records.h"
#include "sim/trade_front.h"

namespace cl::sim {
namespace {

template <typename Record>
Record Req(const net::Packet& p) {
    Record r{};
    // Copies the body into a zeroed record. A body shorter than the record leaves the remaining
    // fields zero, and a longer one is cut at the record's size.
    std::memcpy(&r, p.body(), std::min(sizeof r, p.size() - net::kHeadSize));
    return r;
}

// An empty filter matches every value; any other filter must equal the value exactly, so "ab" does
// not match "abc".
bool Match(std::string_view filter, std::string_view value) {
    return filter.empty() || filter == value;
}

struct Bank {
    const char* id;
    const char* name;
};
// The fixed answer to the contract bank query: five banks, with ids "1" to "5".
constexpr Bank kBanks[] = {
    {"1", "工商银行"}, {"2", "农业银行"}, {"3", "中国银行"}, {"4", "建设银行"}, {"5", "交通银行"}};

}  // namespace

// Dispatches on the command id in the header. Each case either builds its answer records here from
// the catalog, the account and the engine, or hands the packet to a dedicated handler. Commands
// that no case handles fall through to the command table below, where they get either an empty
// list or an unsupported error.
void TradeFront::OnQuery(ConnId conn, Session& s, Account& a, const net::Packet& p) {
    const MarketCatalog& cat = engine_.Catalog();
    const std::string& broker = engine_.Options().brokerId;
    const uint16_t cmd = p.head().CMD;
    switch (cmd) {
        case net::cmd::kUserLogout: {  // logout
            CThostFtdcUserLogoutField r = Req<CThostFtdcUserLogoutField>(p);
            // The session is logged out first; the answer echoes the logout record the client
            // sent.
            Logout(conn, s);
            return SendSingle(conn, s, p, &r, sizeof r);
        }
        case net::cmd::kUserPasswordUpdate:  // password change
            return OnPasswordChange(conn, s, a, p);
        case net::cmd::kOrderInsert: {  // order insert: answered only when refused
            auto in = Req<CThostFtdcInputOrderField>(p);
            // Ties the order to this front, the session and the client's request id.
            const OrderOrigin origin{config_.frontId, s.sessionId, p.head().RequestID};
            const auto refusal = engine_.InsertOrder(a, in, origin);
            // While the store's write group is open, nothing is sent now. The refusal, or its
            // absence, goes to AnswerAfterGroup together with the request record.
            if (store_.GroupOpen()) return AnswerAfterGroup(conn, p, refusal, &in, sizeof in);
            if (refusal) SendSingle(conn, s, p, &in, sizeof in, refusal->id, refusal->text);
            return;
        }
        case net::cmd::kOrderAction: {  // order action: answered only when refused
            auto act = Req<CThostFtdcInputOrderActionField>(p);
            const OrderOrigin origin{config_.frontId, s.sessionId, p.head().RequestID};
            // Same path as an insert: the engine decides, and the answer is sent only on refusal,
            // or is left to AnswerAfterGroup while a group is open.
            const auto refusal = engine_.ActionOrder(a, act, origin);
            if (store_.GroupOpen()) return AnswerAfterGroup(conn, p, refusal, &act, sizeof act);
            if (refusal) SendSingle(conn, s, p, &act, sizeof act, refusal->id, refusal->text);
            return;
        }
        case net::cmd::kQueryMaxOrderVolume: {
            auto r = Req<CThostFtdcQueryMaxOrderVolumeField>(p);
            // Only MaxVolume is filled in; every other field of the request goes back as the
            // client sent it.
            r.MaxVolume =
                engine_.MaxOrderVolume(a, net::Raw(r.InstrumentID), r.Direction, r.OffsetFlag);
            return SendSingle(conn, s, p, &r, sizeof r);
        }
        case net::cmd::kSettlementInfoConfirm: {
            CThostFtdcSettlementInfoConfirmField r{};
            // The engine zeroes the record, then stores and fills in the confirmation for the
            // current trading day, so nothing from the request is echoed.
            engine_.ConfirmSettlement(a, r);
            return SendSingle(conn, s, p, &r, sizeof r);
        }
        case net::cmd::kQryOrder:
        case net::cmd::kQryTrade:
            // Both queries go to StartDayList, which has the packet and so the command that tells
            // them apart.
            return StartDayList(conn, s, a, p);
        case net::cmd::kQryInvestorPosition: {
            auto q = Req<CThostFtdcQryInvestorPositionField>(p);
            // The engine filters by instrument; the exchange filter is applied here, and an empty
            // exchange keeps every position.
            auto v = engine_.Positions(a, net::Raw(q.InstrumentID));
            std::erase_if(v, [&](const auto& r) {
                return !Match(net::Raw(q.ExchangeID), net::Raw(r.ExchangeID));
            });
            return StartHeldList(conn, s, p, v);
        }
        case net::cmd::kQryTradingAccount: {
            // Always exactly one record: the account's funds.
            const std::vector<CThostFtdcTradingAccountField> v{engine_.TradingAccount(a)};
            return SendList(conn, s, p, v);
        }
        case net::cmd::kQryInvestor: {
            CThostFtdcInvestorField r{};
            net::WriteRaw(r.InvestorID, a.user);
            net::WriteRaw(r.BrokerID, broker);
            // The broker id also serves as the investor group, commission model and margin model
            // ids.
            net::WriteRaw(r.InvestorGroupID, broker);
            net::WriteText(r.InvestorName, a.name);
            r.IdentifiedCardType = '1';
            r.IsActive = 1;
            net::WriteRaw(r.CommModelID, broker);
            net::WriteRaw(r.MarginModelID, broker);
            return SendList(conn, s, p, std::vector<CThostFtdcInvestorField>{r});
        }
        case net::cmd::kQryTradingCode: {
            std::vector<CThostFtdcTradingCodeField> v;
            // One trading code per catalog exchange, with the user id as the client id on each.
            for (const ExchangeInfo& e : cat.Exchanges()) {
                CThostFtdcTradingCodeField r{};
                net::WriteRaw(r.InvestorID, a.user);
                net::WriteRaw(r.BrokerID, broker);
                net::WriteRaw(r.ExchangeID, e.id);
                net::WriteRaw(r.ClientID, a.user);
                r.IsActive = 1;
                r.ClientIDType = '1';
                r.BizType = '1';
                v.push_back(r);
            }
            return SendList(conn, s, p, v);
        }
        case net::cmd::kQryInstrumentMarginRate:
        case net::cmd::kQryInstrumentCommissionRate:
        case net::cmd::kQryExchangeMarginRate: {
            // Rates are set per product: a query may name an instrument (the
            // answer carries its id), a product (the product id) or nothing
            // (every instrument).
            std::string id;
            // Each query has its own request layout, so the id is read through the record of the
            // command that came; only one of the three tests matches.
            if (cmd == net::cmd::kQryInstrumentMarginRate)
                id = net::Raw(Req<CThostFtdcQryInstrumentMarginRateField>(p).InstrumentID);
            if (cmd == net::cmd::kQryInstrumentCommissionRate)
                id = net::Raw(Req<CThostFtdcQryInstrumentCommissionRateField>(p).InstrumentID);
            if (cmd == net::cmd::kQryExchangeMarginRate)
                id = net::Raw(Req<CThostFtdcQryExchangeMarginRateField>(p).InstrumentID);
            std::vector<std::pair<std::string, const ProductInfo*>> targets;
            // An empty id lists every instrument. A known instrument id gives one target with its
            // product's rates. Otherwise the id is tried as a product id; for example, an id
            // naming a product yields one record carrying that product id. An id that is neither
            // leaves targets empty, and the answer is an empty list.
            if (id.empty()) {
                for (const InstrumentInfo& inst : cat.Instruments())
                    targets.emplace_back(inst.id, &cat.ProductOf(inst));
            } else if (int32_t i = cat.FindInstrument(id); i >= 0) {
                targets.emplace_back(id, &cat.ProductOf(size_t(i)));
            } else if (int32_t pi = cat.FindProduct(id); pi >= 0) {
                targets.emplace_back(id, &cat.Products()[size_t(pi)]);
            }
            if (cmd == net::cmd::kQryInstrumentMarginRate) {
                std::vector<CThostFtdcInstrumentMarginRateField> v;
                for (const auto& [tid, prod] : targets) {
                    CThostFtdcInstrumentMarginRateField r{};
                    net::WriteRaw(r.InstrumentID, tid);
                    r.InvestorRange = '1';
                    net::WriteRaw(r.BrokerID, broker);
                    net::WriteRaw(r.InvestorID, a.user);
                    r.HedgeFlag = '1';
                    // Long and short both get the product's single margin ratio.
                    r.LongMarginRatioByMoney = r.ShortMarginRatioByMoney = prod->marginRatio;
                    net::WriteRaw(r.ExchangeID, prod->exchange);
                    v.push_back(r);
                }
                return SendList(conn, s, p, v);
            }
            if (cmd == net::cmd::kQryInstrumentCommissionRate) {
                std::vector<CThostFtdcInstrumentCommissionRateField> v;
                for (const auto& [tid, prod] : targets) {
                    CThostFtdcInstrumentCommissionRateField r{};
                    net::WriteRaw(r.InstrumentID, tid);
                    r.InvestorRange = '1';
                    net::WriteRaw(r.BrokerID, broker);
                    net::WriteRaw(r.InvestorID, a.user);
                    const CommissionRates& c = prod->commission;
                    r.OpenRatioByMoney = c.openByMoney;
                    r.OpenRatioByVolume = c.openByVolume;
                    r.CloseRatioByMoney = c.closeByMoney;
                    r.CloseRatioByVolume = c.closeByVolume;
                    r.CloseTodayRatioByMoney = c.closeTodayByMoney;
                    r.CloseTodayRatioByVolume = c.closeTodayByVolume;
                    net::WriteRaw(r.ExchangeID, prod->exchange);
                    r.BizType = '1';
                    v.push_back(r);
                }
                return SendList(conn, s, p, v);
            }
            // Only the exchange margin rate query is left here; its record carries no investor
            // fields.
            std::vector<CThostFtdcExchangeMarginRateField> v;
            for (const auto& [tid, prod] : targets) {
                CThostFtdcExchangeMarginRateField r{};
                net::WriteRaw(r.BrokerID, broker);
                net::WriteRaw(r.InstrumentID, tid);
                r.HedgeFlag = '1';
                r.LongMarginRatioByMoney = r.ShortMarginRatioByMoney = prod->marginRatio;
                net::WriteRaw(r.ExchangeID, prod->exchange);
                v.push_back(r);
            }
            return SendList(conn, s, p, v);
        }
        case net::cmd::kQryExchange:
            return SendList(
                conn, s, p,
                Exchanges(cat, net::Raw(Req<CThostFtdcQryExchangeField>(p).ExchangeID)));
        case net::cmd::kQryProduct: {
            auto q = Req<CThostFtdcQryProductField>(p);
            auto v = Products(cat, net::Raw(q.ProductID), net::Raw(q.ExchangeID));
            // An unset ProductClass (0) or '1' keeps the list; any other class gets an empty
            // answer.
            if (q.ProductClass != 0 && q.ProductClass != '1') v.clear();
            return SendList(conn, s, p, v);
        }
        case net::cmd::kQryInstrument: {
            auto q = Req<CThostFtdcQryInstrumentField>(p);
            return SendList(conn, s, p,
                            Instruments(cat, net::Raw(q.InstrumentID), net::Raw(q.ExchangeID),
                                        net::Raw(q.ProductID)));
        }
        case net::cmd::kQryDepthMarketData: {
            auto q = Req<CThostFtdcQryDepthMarketDataField>(p);
            std::vector<CThostFtdcDepthMarketDataField> v;
            // Walks every instrument by catalog index and filters on the ids inside the live
            // quote, so an empty request returns every quote.
            for (size_t i = 0; i < cat.Instruments().size(); ++i) {
                const auto& d = engine_.Market().Live(i);
                if (Match(net::Raw(q.InstrumentID), net::Raw(d.InstrumentID)) &&
                    Match(net::Raw(q.ExchangeID), net::Raw(d.ExchangeID)))
                    v.push_back(d);
            }
            return SendList(conn, s, p, v);
        }
        case net::cmd::kQrySettlementInfo: {
            auto q = Req<CThostFtdcQrySettlementInfoField>(p);
            const std::string dayText(net::Raw(q.TradingDay));
            int32_t day = 0;
            // The day is used only when it is exactly eight digits. Anything else, such as an
            // empty or seven-character field, leaves 0, and the engine then reads the latest
            // statement it has for the account.
            if (dayText.size() == 8 && dayText.find_first_not_of("0123456789") == std::string::npos)
                day = std::stoi(dayText);
            int32_t found = 0;
            // found gets the day actually read. It stays 0 when there is no statement at all, and
            // the text is then empty.
            const std::string text = engine_.Statement(a, day, &found);
            std::vector<CThostFtdcSettlementInfoField> v;
            int32_t seq = 0;
            // The statement is converted to GBK and split into pieces of at most Content minus one
            // byte, so each piece fits the zeroed Content with a terminating zero left after it.
            for (const std::string& piece : SplitGbk(
                     net::Utf8ToGbk(text), sizeof(CThostFtdcSettlementInfoField::Content) - 1)) {
                CThostFtdcSettlementInfoField r{};
                net::WriteRaw(r.TradingDay, DateText(found));
                r.SettlementID = 1;
                net::WriteRaw(r.BrokerID, broker);
                net::WriteRaw(r.InvestorID, a.user);
                // Pieces are numbered 1, 2, 3… in order, so the client can join them back into one
                // text.
                r.SequenceNo = ++seq;
                std::memcpy(r.Content, piece.data(), piece.size());
                net::WriteRaw(r.AccountID, a.user);
                net::WriteRaw(r.CurrencyID, cat.AccountCurrency());
                v.push_back(r);
            }
            return StartHeldList(conn, s, p, v);
        }
        case net::cmd::kQryAssessmentDay:
        case net::cmd::kQryAssessment:
            return OnAssessmentQuery(conn, s, a, p);
        case net::cmd::kQryInvestorPositionDetail: {
            auto q = Req<CThostFtdcQryInvestorPositionDetailField>(p);
            auto v = engine_.PositionDetails(a, net::Raw(q.InstrumentID));
            std::erase_if(v, [&](const auto& r) {
                return !Match(net::Raw(q.ExchangeID), net::Raw(r.ExchangeID));
            });
            return StartHeldList(conn, s, p, v);
        }
        case net::cmd::kQrySettlementInfoConfirm: {
            std::vector<CThostFtdcSettlementInfoConfirmField> v;
            // An unconfirmed account gets an empty list rather than an error.
            if (a.confirmed) {
                CThostFtdcSettlementInfoConfirmField r{};
                net::WriteRaw(r.BrokerID, broker);
                net::WriteRaw(r.InvestorID, a.user);
                net::WriteRaw(r.ConfirmDate, a.confirmDate);
                net::WriteRaw(r.ConfirmTime, a.confirmTime);
                r.SettlementID = 1;
                net::WriteRaw(r.AccountID, a.user);
                net::WriteRaw(r.CurrencyID, cat.AccountCurrency());
                v.push_back(r);
            }
            return SendList(conn, s, p, v);
        }
        case net::cmd::kQryInvestorProductGroupMargin:
            return SendList(conn, s, p, engine_.GroupMargins(a));
        case net::cmd::kQryExchangeRate: {
            auto q = Req<CThostFtdcQryExchangeRateField>(p);
            std::vector<CThostFtdcExchangeRateField> v;
            for (const ExchangeRate& er : cat.ExchangeRates()) {
                // Empty currency filters keep every rate; each record converts one unit of the
                // from currency.
                if (!Match(net::Raw(q.FromCurrencyID), er.from) ||
                    !Match(net::Raw(q.ToCurrencyID), er.to))
                    continue;
                CThostFtdcExchangeRateField r{};
                net::WriteRaw(r.BrokerID, broker);
                net::WriteRaw(r.FromCurrencyID, er.from);
                r.FromCurrencyUnit = 1;
                net::WriteRaw(r.ToCurrencyID, er.to);
                r.ExchangeRate = er.rate;
                v.push_back(r);
            }
            return SendList(conn, s, p, v);
        }
        case net::cmd::kQryProductGroup: {
            auto q = Req<CThostFtdcQryProductGroupField>(p);
            std::vector<CThostFtdcProductGroupField> v;
            for (const ProductInfo& prod : cat.Products()) {
                // Only products flagged largerSideMargin form a group, and each group is named
                // after its own product id.
                if (!prod.largerSideMargin || !Match(net::Raw(q.ProductID), prod.id) ||
                    !Match(net::Raw(q.ExchangeID), prod.exchange))
                    continue;
                CThostFtdcProductGroupField r{};
                net::WriteRaw(r.ProductID, prod.id);
                net::WriteRaw(r.ExchangeID, prod.exchange);
                net::WriteRaw(r.ProductGroupID, prod.id);
                v.push_back(r);
            }
            return SendList(conn, s, p, v);
        }
        case net::cmd::kQryContractBank: {
            std::vector<CThostFtdcContractBankField> v;
            // Every bank is listed under branch "0000", whatever the request asked for.
            for (const Bank& b : kBanks) {
                CThostFtdcContractBankField r{};
                net::WriteRaw(r.BrokerID, broker);
                net::WriteRaw(r.BankID, b.id);
                net::WriteRaw(r.BankBrchID, "0000");
                net::WriteText(r.BankName, b.name);
                v.push_back(r);
            }
            return SendList(conn, s, p, v);
        }
        case net::cmd::kQryBrokerTradingParams: {
            CThostFtdcBrokerTradingParamsField r{};
            net::WriteRaw(r.BrokerID, broker);
            net::WriteRaw(r.InvestorID, a.user);
            r.MarginPriceType = '4';  // today's positions on their opening price
            r.Algorithm = '1';        // floating profit and loss both count
            r.AvailIncludeCloseProfit = '0';
            net::WriteRaw(r.CurrencyID, cat.AccountCurrency());
            r.OptionRoyaltyPriceType = '1';
            net::WriteRaw(r.AccountID, a.user);
            return SendList(conn, s, p, std::vector<CThostFtdcBrokerTradingParamsField>{r});
        }
        default:
            break;
    }
    // Commands without a case are looked up in the command table.
    const net::CommandInfo& info = net::TradeCommand(cmd);
    // List-shaped gated queries, except the bank balance query, get an empty list sized by the
    // table's answer record. Everything else is refused as unsupported.
    if (info.shape == net::AnswerShape::List && info.gate == net::RequestGate::Gated &&
        cmd != net::cmd::kQueryBankAccountMoneyByFuture) {
        // Queries of things this service does not have: an empty answer.
        return SendList(conn, s, p, nullptr, 0, size_t(info.answerRecord));
    }
    SendError(conn, s, p, kErrUnsupported);
}

}  // namespace cl::sim
