/*
 * Turns the floating ticket's choices and a copy of the quote into codes, texts and checked
 * tickets. PrepareFloatOrder and PrepareQuickClose fill a TFloatTicket and stop at the first
 * failed check, which sets Error and leaves the later fields at their defaults. The close helpers
 * share one closeType numbering (0 all, 1 today, 2 older), which is also the order of
 * FloatCloseTypes' list. Only FloatVolumeHint reads the store, and it copies the margin rate out
 * of the market lock before using it.
 */
#include "state/float_order_rules.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "net/ctp_text.h"
#include "state/name_tables.h"
#include "state/text_helpers.h"
#include "state/trade_store.h"

namespace cl::state {

// Any choice other than 1 or 2, including an unset one, sends the open code '0'.
char FloatOffsetCode(int32_t openClose) {
    switch (openClose) {
        case 1:
            return '1';
        case 2:
            return '3';
        default:
            return '0';
    }
}

// The list order is the closeType numbering that FloatCloseOffset and FloatCloseVolume take, so a
// combo index passes straight through.
std::vector<std::string> FloatCloseTypes(char positionDateType) {
    if (positionDateType == '1') return {"全平", "平今", "平昨"};
    return {"全平"};
}

char FloatCloseOffset(int32_t closeType) {
    return closeType == 1 ? '3' : closeType == 2 ? '4' : '1';
}

// Today's closable lots subtract only LongFrozen, older lots only ShortFrozen, and the all case
// both; e.g. Volume 5, TVol 2, LongFrozen 1 and ShortFrozen 0 give today 1, older 3 and all 4.
int32_t FloatCloseVolume(const TPositionRec& p, int32_t closeType) {
    switch (closeType) {
        case 1:
            return p.TVol - p.LongFrozen;
        case 2:
            return p.Volume - p.TVol - p.ShortFrozen;
        default:
            return p.Volume - p.LongFrozen - p.ShortFrozen;
    }
}

std::string FloatPositionText(const TPositionRec& p, int32_t closeType) {
    const int32_t total = closeType == 0 ? p.Volume : p.TVol;
    return std::string(p.Direct == '0' ? "多头：" : "空头：") + "总：" + std::to_string(total) +
           " 可平：" + std::to_string(FloatCloseVolume(p, closeType));
}

// Opposite buys at the ask and sells at the bid, crossing the spread; limit and queue show each
// side's own price, the bid for buy and the ask for sell.
TButtonPrices FloatButtonPrices(int32_t priceType, const CThostFtdcDepthMarketDataField& q) {
    switch (priceType) {
        case kFloatOpposite:
            return {q.AskPrice1, q.BidPrice1};
        case kFloatLimitUpDown:
            return {q.UpperLimitPrice, q.LowerLimitPrice};
        default:  // limit and queue
            return {q.BidPrice1, q.AskPrice1};
    }
}

std::string FloatVolumeHint(const TTradeStore& store, int32_t index, int32_t openClose) {
    if (index < 0 || openClose < 0) return {};
    const auto inst = store.InstrumentAt(index);
    if (!inst) return {};
    const std::string id(net::Raw(inst->InstrumentID));
    // Closing lists both directions' closable volume, such as "多:3/今:1" and then "空:0" on the next
    // line; the today part appears only when it is above 0 and the instrument keeps today's lots
    // apart.
    if (openClose > 0) {
        const bool apart = inst->PositionDateType == '1';
        std::string text;
        for (char direct : {'0', '1'}) {
            int32_t today = 0;
            const int32_t closable = store.GetClosableVolume(id, direct, today);
            text += (direct == '0' ? "多:" : "\r\n空:") + std::to_string(closable);
            if (today > 0 && apart) text += "/今:" + std::to_string(today);
        }
        return text;
    }
    const auto quote = store.GetQuote(index);
    const auto margin = store.WithMarket(
        [&](const TMarketData& m) -> std::optional<CThostFtdcInstrumentMarginRateField> {
            const auto* r = m.GetMarginRate(index);
            if (!r) return std::nullopt;
            return *r;
        });
    if (!margin || !quote || quote->LastPrice <= 0) return {};
    const double value = inst->VolumeMultiple * quote->LastPrice;
    // The larger of the long and short margin per lot, so the hint covers whichever side is sent;
    // e.g. multiple 10 at price 3000 with ratio 0.1 costs 3000 per lot, and 10000 available floors
    // to 3 lots.
    const double perLot =
        std::max(value * margin->LongMarginRatioByMoney + margin->LongMarginRatioByVolume,
                 value * margin->ShortMarginRatioByMoney + margin->ShortMarginRatioByVolume);
    double lots = 0;
    // A zero margin would make any lot count "affordable"; show the maximum.
    if (perLot > 0) {
        lots = std::floor(store.GetTradingAccount().Available / perLot);
    } else {
        lots = inst->MaxLimitOrderVolume;
    }
    // A count below the minimum order volume reads as 0, and the maximum caps the count only when
    // it is positive.
    if (lots < 0 || lots < inst->MinMarketOrderVolume) lots = 0;
    if (inst->MaxLimitOrderVolume > 0 && lots > inst->MaxLimitOrderVolume) {
        lots = inst->MaxLimitOrderVolume;
    }
    return "<= " + std::to_string(static_cast<int64_t>(lots));
}

TFloatTicket PrepareFloatOrder(bool foreign, const std::string& comboText, int32_t index, bool sell,
                               int32_t openClose, int32_t priceType, double typedPrice,
                               int32_t priceDecimals, int32_t volume, const std::string& volumeText,
                               const CThostFtdcDepthMarketDataField& q) {
    TFloatTicket t;
    if (index < 0) {
        t.Error = "没有选择合约";
        return t;
    }
    if (openClose < 0) {
        t.Error = "请选择开平方向";
        return t;
    }
    t.Direction = sell ? '1' : '0';
    t.Offset = FloatOffsetCode(openClose);
    if (volume <= 0) {
        t.Error = "数量不正确!";
        return t;
    }
    t.Volume = volume;
    // Limit prices round to the instrument's decimals: with 2 decimals, 3.14159 becomes 3.14;
    // negative decimals round to whole units.
    if (priceType == kFloatLimit) {
        const double scale = std::pow(10.0, std::max(priceDecimals, 0));
        t.Price = std::round(typedPrice * scale) / scale;
    } else if (priceType == kFloatQueue) {
        t.Price = sell ? q.AskPrice1 : q.BidPrice1;
    } else if (priceType == kFloatLimitUpDown) {
        t.Price = sell ? q.LowerLimitPrice : q.UpperLimitPrice;
    } else {
        t.Price = sell ? q.BidPrice1 : q.AskPrice1;
    }
    // Only domestic orders are checked against the quote's limit band, which is inclusive at both
    // ends.
    if (!foreign && (q.LowerLimitPrice > t.Price || t.Price > q.UpperLimitPrice)) {
        t.Error = "限价单价格超出涨跌停范围!";
        return t;
    }
    // The clamp keeps the name lookup inside kFloatOffsetNames for a choice above 2.
    t.Confirm = "确认订单:\r\n合约:" + comboText + "  " + DirectionName(t.Direction) + "  " +
                kFloatOffsetNames[std::clamp(openClose, 0, 2)] + "\r\n价格:" + FloatText(t.Price) +
                "  数量:" + volumeText;
    return t;
}

TFloatTicket PrepareQuickClose(bool foreign, const TPositionRec& line, int32_t closeType,
                               const std::string& closeTypeText, double priceTick,
                               const CThostFtdcDepthMarketDataField& q) {
    TFloatTicket t;
    // The close trades against the line, so a long line ('0') sells and a short line buys.
    t.Direction = line.Direct == '0' ? '1' : '0';
    t.Offset = FloatCloseOffset(closeType);
    t.Volume = FloatCloseVolume(line, closeType);
    if (t.Volume <= 0) {
        t.Error = "[" + closeTypeText + "]当前持仓可平量不足!";
        return t;
    }
    const bool buy = t.Direction == '0';
    // Foreign closes price ten ticks past the opposite side so they cross it, e.g. ask 100 with
    // tick 0.5 buys at 105; domestic closes use the limit price, so the confirmation says market.
    if (foreign) {
        t.Price = buy ? q.AskPrice1 + 10 * priceTick : q.BidPrice1 - 10 * priceTick;
    } else {
        t.Price = buy ? q.UpperLimitPrice : q.LowerLimitPrice;
    }
    t.Confirm = "确认订单:\r\n合约:" + std::string(net::Raw(line.Code)) + "  " +
                DirectionName(t.Direction) + " " + OffsetName(t.Offset) +
                "\r\n价格:市价\r\n数量:" + std::to_string(t.Volume);
    return t;
}

}  // namespace cl::state
