/*
 * Turns the trading panel's actions into order tickets and sends them. Each Prepare method checks
 * volume, price and limits against the store's quotes, instruments and position lines, and returns
 * either a ticket with a confirmation text or one carrying only an Error. Execute later carries a
 * ticket out along its path, sending limit orders through Commit or a cancel request through the
 * API context. Close splits a close into close-today and plain-close orders for instruments that
 * keep today's volume apart, and CloseButtonState derives what the close button shows and sends
 * from the same closable volumes.
 */
#include "state/order_entry.h"

#include <algorithm>
#include <cstring>

#include "net/ctp_text.h"
#include "state/api_context.h"
#include "state/name_tables.h"
#include "state/price_kinds.h"
#include "state/text_helpers.h"
#include "state/trade_store.h"

namespace cl::state {

namespace {

using net::Raw;

constexpr const char* kBadVolume = "无效的数量!";
constexpr const char* kBadPrice = "无效的价格!";
constexpr const char* kBeyondLimits = "价格超出涨跌停限制!";
constexpr const char* kCloseTooMuch = "平仓量超出可用平仓!";
constexpr const char* kClosePosSubmitted = "平仓已提交...";

std::string CodeId(const TActiveCode& code) {
    return std::string(code.Code, strnlen(code.Code, sizeof code.Code));
}

// A refused ticket carries only the error text; every other field keeps its default.
TOrderTicket Refused(const char* text) {
    TOrderTicket t;
    t.Error = text;
    return t;
}

// Only instruments with PositionDateType '1' take close-today orders here; an unknown instrument
// gives false.
bool KeepsTodayApart(const std::optional<CThostFtdcInstrumentField>& inst) {
    return inst && inst->PositionDateType == '1';
}

}  // namespace

// LongFrozen holds volume frozen against today's lots and ShortFrozen against older lots; example:
// Volume 5, TVol 3, LongFrozen 1, ShortFrozen 1 gives 3 closable, 2 of them today's and 1 older.
int32_t ClosableVolume(const TPositionRec& p) {
    return p.Volume - p.LongFrozen - p.ShortFrozen;
}
int32_t ClosableToday(const TPositionRec& p) {
    return p.TVol - p.LongFrozen;
}
int32_t ClosableOlder(const TPositionRec& p) {
    return p.Volume - p.TVol - p.ShortFrozen;
}

TOrderEntry::TOrderEntry(TApiContext& api) : api_(api), store_(api.Store()) {}

bool TOrderEntry::Domestic() const {
    return !store_.IsForeign();
}

std::optional<TPositionRec> TOrderEntry::FindLine(const std::string& id, char direct) const {
    return store_.WithAccount([&](const TAccountData& a) -> std::optional<TPositionRec> {
        // Only lines with hedge flag '1' are found, the flag Commit puts on every order; the line
        // is returned as a copy.
        const TPositionRec* p = a.FindPosition(id, direct, '1');
        if (!p) return std::nullopt;
        return *p;
    });
}

std::optional<CThostFtdcDepthMarketDataField> TOrderEntry::Quote(const std::string& id) const {
    const int32_t idx = store_.FindInstrument(id);
    if (idx < 0) return std::nullopt;
    return store_.GetQuote(idx);
}

std::string TOrderEntry::Confirmation(const std::string& id, char direction,
                                      const std::string& what, double price, int32_t volume) const {
    return "合约:" + id + "\r\n" + DirectionName(direction) + what + "\r\n" + "价格：" +
           FloatText(price) + "\r\n数量：" + std::to_string(volume) + "\r\n是否提交委托!";
}

TOrderTicket TOrderEntry::PrepareButtonOrder(const TActiveCode& code, bool sell, int32_t volume,
                                             int32_t priceKind, int32_t overTicks) const {
    // Without an instrument index a default ticket is returned, not a refusal.
    if (code.Index < 0) return {};
    TOrderTicket t;
    t.Path = TOrderPath::ButtonOpen;
    t.InstrumentID = CodeId(code);
    t.Direction = sell ? '1' : '0';
    t.Offset = '0';
    if (volume <= 0) return Refused(kBadVolume);
    t.Volume = volume;
    // A missing quote becomes all zeros, so PriceOfKind and the limit check see zero prices.
    const auto quote = store_.GetQuote(code.Index).value_or(CThostFtdcDepthMarketDataField{});
    const auto inst = store_.GetInstrument(t.InstrumentID);
    double price = PriceOfKind(quote, priceKind, !sell);
    // Over-ticks move the price against the trader, up for a buy and down for a sell, only for
    // price kinds below kPriceLimit and a known instrument; example: 2 ticks of 0.2 raise a buy by
    // 0.4.
    if (priceKind < kPriceLimit && overTicks > 0 && inst) {
        const double over = overTicks * inst->PriceTick;
        price += sell ? -over : over;
    }
    // The limit check applies only to domestic accounts.
    if (Domestic() && (quote.LowerLimitPrice > price || price > quote.UpperLimitPrice)) {
        return Refused(kBeyondLimits);
    }
    t.Price = price;
    t.Confirm = Confirmation(t.InstrumentID, t.Direction, " - 开仓", price, volume);
    return t;
}

TOrderTicket TOrderEntry::PrepareNormalOrder(const TActiveCode& code, char direction, char offset,
                                             int32_t volume, double price) const {
    if (code.Index < 0) return {};
    TOrderTicket t;
    t.Path = TOrderPath::Normal;
    t.InstrumentID = CodeId(code);
    t.Direction = direction == '1' ? '1' : '0';
    t.Offset = offset;
    // Close-today is refused up front for instruments that do not keep today's volume apart,
    // unknown ones included.
    if (offset == '3' && !KeepsTodayApart(store_.GetInstrument(t.InstrumentID))) {
        TOrderTicket r;
        r.Error = "该合约[" + t.InstrumentID + "]不支持平今操作!";
        return r;
    }
    if (volume <= 0) return Refused(kBadVolume);
    t.Volume = volume;
    if (Domestic()) {
        const auto quote = store_.GetQuote(code.Index).value_or(CThostFtdcDepthMarketDataField{});
        // An upper limit of 0, as in a missing quote, is not checked, and a lower limit of 0 lets
        // any non-negative price pass.
        if (quote.LowerLimitPrice > price ||
            (quote.UpperLimitPrice > 0 && price > quote.UpperLimitPrice)) {
            return Refused(kBeyondLimits);
        }
    }
    t.Price = price;
    t.Confirm = Confirmation(t.InstrumentID, t.Direction, std::string(" - ") + OffsetName(offset),
                             price, volume);
    return t;
}

TOrderTicket TOrderEntry::PrepareThreeKeyClose(const TActiveCode& code, int32_t buttonTag,
                                               int32_t volume, int32_t priceKind, int32_t overTicks,
                                               const std::string& caption) const {
    if (code.Index < 0) return {};
    TOrderTicket t;
    t.Path = TOrderPath::ThreeKeyClose;
    t.InstrumentID = CodeId(code);
    // Button tag 1 buys to close the short line; any other tag sells to close the long line.
    t.Direction = buttonTag == 1 ? '0' : '1';
    t.Offset = '1';
    if (volume <= 0) return Refused(kBadVolume);
    t.Volume = volume;
    const auto line = FindLine(t.InstrumentID, OppositeDirection(t.Direction));
    // Checked against the line's whole Volume, not its closable volume, so frozen lots are not
    // subtracted here.
    if (!line || line->Volume < volume) return Refused(kCloseTooMuch);
    t.Position = *line;
    const auto quote = store_.GetQuote(code.Index).value_or(CThostFtdcDepthMarketDataField{});
    const bool buy = t.Direction == '0';
    double price = PriceOfKind(quote, priceKind, buy);
    if (price <= 0) return Refused(kBadPrice);
    const auto inst = store_.GetInstrument(t.InstrumentID);
    if (priceKind < kPriceLimit && overTicks > 0 && inst) {
        const double over = overTicks * inst->PriceTick;
        price += buy ? over : -over;
    }
    t.Price = price;
    // Whether today's lots go first is decided now, from the line as it was
    // when the user saw the confirmation.
    t.CloseTodayFirst = KeepsTodayApart(inst) && ClosableToday(*line) > 0;
    t.Confirm = Confirmation(t.InstrumentID, t.Direction, " - " + caption, price, volume);
    return t;
}

TOrderTicket TOrderEntry::PrepareGridClose(const TPositionRec& row) const {
    TOrderTicket t;
    t.Path = TOrderPath::GridClose;
    t.Position = row;
    t.InstrumentID = std::string(Raw(row.Code));
    // The grid close offers everything not frozen by working close orders.
    const int32_t closable = ClosableVolume(row);
    if (closable <= 0) return Refused("没有可平数量!");
    const auto quote = Quote(t.InstrumentID);
    if (!quote) return Refused("合约查找失败，可能需要重新登录!");
    // A long line is sold at the bid and a short line bought at the ask.
    const double price = row.Direct == '0' ? quote->BidPrice1 : quote->AskPrice1;
    if (price <= 0) return Refused("当前价格不可用!");
    t.Direction = OppositeDirection(row.Direct);
    t.Offset = '1';
    t.Price = price;
    t.Volume = closable;
    t.Confirm = "合约[" + t.InstrumentID + "] " + DirectionName(row.Direct) +
                "\r\n 剩余数量: " + std::to_string(closable) + " 平仓价:" + FloatText(price) +
                "\r\n需要平仓吗?";
    return t;
}

TOrderTicket TOrderEntry::PrepareChartOrder(const TActiveCode& code, bool sell, int32_t volume,
                                            bool autoOpenClose) const {
    if (code.Index < 0) return {};
    if (volume <= 0) return Refused(kBadVolume);
    TOrderTicket t;
    t.Path = TOrderPath::ChartOrder;
    t.InstrumentID = CodeId(code);
    t.Direction = sell ? '1' : '0';
    t.Offset = '0';
    t.Volume = volume;
    t.AutoOpenClose = autoOpenClose;
    const auto quote = store_.GetQuote(code.Index).value_or(CThostFtdcDepthMarketDataField{});
    // A buy takes the ask and a sell the bid.
    const double price = sell ? quote.BidPrice1 : quote.AskPrice1;
    if (price <= 0) return Refused(kBadPrice);
    t.Price = price;
    if (autoOpenClose) {
        // With autoOpenClose the opposite line is copied onto the ticket so Execute can close it
        // before opening; without such a line the whole volume is opened.
        if (auto line = FindLine(t.InstrumentID, OppositeDirection(t.Direction))) {
            t.Position = *line;
        }
    }
    t.Confirm = Confirmation(t.InstrumentID, t.Direction,
                             autoOpenClose ? " - 自动开平仓" : " - 仅开仓", price, volume);
    return t;
}

TOrderTicket TOrderEntry::PrepareCancel(const CThostFtdcOrderField& order) const {
    TOrderTicket t;
    t.Path = TOrderPath::Cancel;
    // The cancel ticket copies the whole order, since Execute checks its status and sends the
    // cancel from this copy.
    t.DefaultYes = false;
    t.Order = order;
    t.InstrumentID = std::string(Raw(order.InstrumentID));
    t.Direction = order.Direction;
    t.Offset = order.CombOffsetFlag[0];
    t.Volume = order.VolumeTotal;
    t.Confirm = "合约[" + t.InstrumentID + "]" + DirectionName(order.Direction) + ", " +
                OffsetName(order.CombOffsetFlag[0]) +
                ", 剩余数量:" + std::to_string(order.VolumeTotal) + "\r\n确认要撤单吗?";
    return t;
}

bool TOrderEntry::CommitOrder(const std::string& id, int32_t volume, char direction, char offset,
                              double price, std::string& message) {
    int32_t sent = 0;
    return Commit(id, volume, direction, offset, price, message, sent);
}

bool TOrderEntry::Commit(const std::string& id, int32_t volume, char direction, char offset,
                         double price, std::string& message, int32_t& sent) {
    const int32_t idx = store_.FindInstrument(id);
    const auto inst = idx >= 0 ? store_.InstrumentAt(idx) : std::nullopt;
    if (!inst) {
        message = "合约不存在!";
        return false;
    }
    auto quote = store_.GetQuote(idx).value_or(CThostFtdcDepthMarketDataField{});
    // A price below 0 with no last price triggers a quote query before the store is read again.
    if (quote.LastPrice <= 0 && price < 0) {
        api_.QryDepthQuote(id);
        quote = store_.GetQuote(idx).value_or(CThostFtdcDepthMarketDataField{});
    }
    const TLoginInfo info = api_.LoginInfo();
    CThostFtdcOrderField order{};
    net::WriteText(order.BrokerID, info.BrokerID);
    net::WriteText(order.InvestorID, info.InvestorID);
    net::WriteText(order.UserID, info.InvestorID);
    std::memcpy(order.InstrumentID, inst->InstrumentID, sizeof order.InstrumentID);
    std::memcpy(order.ExchangeID, inst->ExchangeID, sizeof order.ExchangeID);
    order.OrderPriceType = '2';
    order.Direction = direction;
    order.CombOffsetFlag[0] = offset;
    order.CombHedgeFlag[0] = '1';
    // A price of 0 or less is replaced by the opposing best price, the ask for a buy and the bid
    // for a sell; with no quote it stays 0.
    if (price <= 0) price = direction == '0' ? quote.AskPrice1 : quote.BidPrice1;
    order.LimitPrice = price;
    order.VolumeTotalOriginal = volume;
    order.VolumeTotal = volume;
    if (!api_.SendOrder(order, message)) return false;
    // sent counts only orders the API accepted, so a multi-order path reports how many went out
    // before a failure.
    ++sent;
    return true;
}

bool TOrderEntry::ClosePos(const TPositionRec& pos, double price, int32_t& volume,
                           std::vector<std::string>& toasts) {
    int32_t sent = 0;
    return Close(pos, price, volume, toasts, sent);
}

bool TOrderEntry::Close(const TPositionRec& pos, double price, int32_t& volume,
                        std::vector<std::string>& toasts, int32_t& sent) {
    // volume is the requested amount in and what remains out; example: 4 closable and volume 6
    // send 4 and leave volume 2, which a chart order then opens. A volume of 0 or less closes
    // everything closable and leaves volume unchanged.
    int32_t closable = ClosableVolume(pos);
    if (volume > 0) {
        closable = std::min(closable, volume);
        // Tell the caller what is left only for what can really be closed.
        if (closable > 0) volume -= closable;
    }
    if (closable <= 0) return false;
    const std::string id(Raw(pos.Code));
    const auto inst = store_.GetInstrument(id);
    if (!inst) {
        toasts.push_back("平仓失败：合约查找失败!");
        return false;
    }
    const char direction = pos.Direct == '0' ? '1' : '0';
    std::string message;
    // PositionDateType '2' closes the whole amount with one plain close; any other type sends
    // close-today for today's closable volume first, then a plain close for the rest; example:
    // ClosableToday 2 and closable 4 send 2 with '3' and 2 with '1'.
    if (inst->PositionDateType == '2') {
        if (Commit(id, closable, direction, '1', price, message, sent)) {
            toasts.push_back(kClosePosSubmitted);
            return true;
        }
        toasts.push_back("平仓失败：" + message);
        return false;
    }
    const int32_t today = std::min(ClosableToday(pos), closable);
    // If the close-today order fails, the plain close is not attempted.
    if (today > 0 && !Commit(id, today, direction, '3', price, message, sent)) {
        toasts.push_back("平今仓失败:" + message);
        return false;
    }
    // Floored at 0 because ClosableToday is negative when more is frozen than held today.
    const int32_t rest = closable - std::max(today, 0);
    if (rest <= 0) {
        toasts.push_back(kClosePosSubmitted);
        return true;
    }
    if (Commit(id, rest, direction, '1', price, message, sent)) {
        toasts.push_back(kClosePosSubmitted);
        return true;
    }
    toasts.push_back("平仓失败:" + message);
    return false;
}

TOrderOutcome TOrderEntry::Execute(const TOrderTicket& t) {
    TOrderOutcome out;
    if (!t.Ok()) {
        out.Error = t.Error;
        return out;
    }
    std::string message;
    // Every commit uses the ticket's instrument, direction and price and adds to out.OrdersSent.
    auto commit = [&](int32_t volume, char offset) {
        return Commit(t.InstrumentID, volume, t.Direction, offset, t.Price, message,
                      out.OrdersSent);
    };
    switch (t.Path) {
        case TOrderPath::ButtonOpen:
            out.Toasts.push_back(commit(t.Volume, '0') ? "开仓委托已提交" : "委托失败:" + message);
            break;
        case TOrderPath::Normal:
            out.Toasts.push_back(commit(t.Volume, t.Offset) ? "委托已提交" : "委托失败:" + message);
            break;
        case TOrderPath::ThreeKeyClose: {
            int32_t rest = t.Volume;
            // The today volume comes from the ticket's copy of the line, not from the store;
            // example: Volume 5 with 2 closable today sends 2 with '3' and 3 with '1'. A failed
            // close-today stops the path.
            if (t.CloseTodayFirst) {
                const int32_t today = std::min(t.Volume, ClosableToday(t.Position));
                if (!commit(today, '3')) {
                    out.Toasts.push_back("平仓优先平今委托失败:" + message);
                    break;
                }
                out.Toasts.push_back("平仓优先平今委托已提交");
                rest = t.Volume - ClosableToday(t.Position);
            }
            if (rest > 0) {
                out.Toasts.push_back(commit(rest, '1') ? "平仓委托已提交"
                                                       : "平仓委托失败:" + message);
            }
            break;
        }
        case TOrderPath::GridClose: {
            int32_t volume = t.Volume;
            Close(t.Position, t.Price, volume, out.Toasts, out.OrdersSent);
            break;
        }
        case TOrderPath::ChartOrder: {
            int32_t volume = t.Volume;
            // A sell of 6 against a long line with 4 closable closes 4 and then opens 2 short with
            // what Close leaves in volume.
            if (t.AutoOpenClose && ClosableVolume(t.Position) > 0) {
                Close(t.Position, t.Price, volume, out.Toasts, out.OrdersSent);
            }
            if (volume > 0) {
                out.Toasts.push_back(commit(volume, '0') ? "开仓委托已提交"
                                                         : "委托失败:" + message);
            }
            break;
        }
        case TOrderPath::Cancel: {
            const char s = t.Order.OrderStatus;
            // Only statuses '1', '3' and 'a' of the copied order can be cancelled.
            if (s != '1' && s != '3' && s != 'a') {
                out.Error = "委托状态不能撤单!";
                break;
            }
            if (api_.CancelOrderReq(t.Order, message)) {
                ++out.OrdersSent;
                out.Toasts.push_back("撤单请求已发送");
            } else {
                out.Toasts.push_back(message);
            }
            break;
        }
        case TOrderPath::None:
            break;
    }
    return out;
}

TCloseButtonState TOrderEntry::CloseButtonState(const TActiveCode& code,
                                                const std::optional<TPositionRec>& row) const {
    TCloseButtonState s;
    std::optional<TPositionRec> line = row;
    // Without a given row, the first line of the instrument with volume above 0 is used, whichever
    // side it is on.
    if (!line && code.Index >= 0) {
        const std::string id = CodeId(code);
        line = store_.WithAccount([&](const TAccountData& a) -> std::optional<TPositionRec> {
            for (const TPositionRec& p : a.PositionList) {
                if (Raw(p.Code) == id && p.Volume > 0) return p;
            }
            return std::nullopt;
        });
    }
    if (!line) return s;
    const bool isLong = line->Direct == '0';
    s.Tag = isLong ? 0 : 1;
    // Long and short lines get different Tag, Fill and Caption values.
    s.Fill = isLong ? 0xFFDB7093 : 0xFF1E90FF;
    s.Caption = isLong ? "平  多" : "平  空";
    const std::string id(Raw(line->Code));
    const bool apart = KeepsTodayApart(store_.GetInstrument(id));
    if (apart) {
        const int32_t today = ClosableToday(*line);
        const int32_t older = ClosableOlder(*line);
        s.Hint = "今:" + std::to_string(today) + " 昨:" + std::to_string(older);
        // With no closable today volume the three-key close works on older volume; otherwise the
        // caption changes and it works on today's closable volume.
        if (today < 1) {
            s.ThreeKeyVolume = older;
        } else {
            s.Caption = "平今优先";
            s.ThreeKeyVolume = today;
        }
    } else {
        s.Hint = "可平:" + std::to_string(ClosableVolume(*line));
        s.ThreeKeyVolume = ClosableVolume(*line);
    }
    s.Enabled = true;
    s.NormalDirection = isLong ? '1' : '0';
    // The normal-order defaults use the raw TVol or Volume, frozen volume included, unlike the
    // three-key volume.
    if (apart && line->TVol > 0) {
        s.NormalOffset = '3';
        s.NormalVolume = line->TVol;
    } else {
        s.NormalOffset = '1';
        s.NormalVolume = line->Volume;
    }
    // NormalPrice keeps its default when no quote is found.
    if (auto quote = Quote(id)) s.NormalPrice = isLong ? quote->BidPrice1 : quote->AskPrice1;
    s.Position = line;
    return s;
}

}  // namespace cl::state
