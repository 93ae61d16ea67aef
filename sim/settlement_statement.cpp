// The settlement statement of a trading day, as the broker sends it: funds,
// the day's trades and the positions carried into the next day.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "net/ctp_text.h"
#include "sim/accounting.h"
#include "sim/trading_engine.h"

namespace cl::sim {
namespace {

// Values within half a cent of zero print as 0.00, so -0.004 never appears as "-0.00".
std::string Money(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f", std::fabs(v) < 0.005 ? 0.0 : v);
    return buf;
}

// The number of decimals comes from the tick: the tick is multiplied by 10 until it is whole, at
// most 6 times. A tick of 0.5 gives 1 decimal, 0.02 gives 2 and 1 gives 0.
std::string Price(double v, double tick) {
    int decimals = 0;
    for (double t = tick; decimals < 6 && std::fabs(t - std::round(t)) > 1e-9; t *= 10) ++decimals;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Pads to a display width, counting a Chinese character as two columns.
std::string Pad(const std::string& s, size_t width, bool right = false) {
    // Each ASCII byte counts one column. A UTF-8 lead byte (11xxxxxx) counts two and continuation
    // bytes count none, so "合约" counts 4.
    size_t cols = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80)
            ++cols;
        else if ((c & 0xC0) == 0xC0)
            cols += 2;
    }
    // Text already as wide as the cell is returned unpadded, so a longer value pushes the later
    // columns of that row out of line.
    if (cols >= width) return s;
    const std::string fill(width - cols, ' ');
    return right ? fill + s : s + fill;
}

// Every cell is right-aligned to its width and closed with '|'.
std::string Row(std::initializer_list<std::pair<std::string, size_t>> cells) {
    std::string line = "|";
    for (const auto& [text, width] : cells) line += Pad(text, width, true) + "|";
    return line + "\n";
}

const char* kRule =
    "----------------------------------------------------------------------------------------------"
    "--\n";

// Currency codes other than these three are shown as the code itself.
std::string CurrencyName(const std::string& c) {
    if (c == "CNY") return "人民币";
    if (c == "USD") return "美元";
    if (c == "HKD") return "港币";
    return c;
}

}  // namespace

// Builds the statement of a freshly opened account. The balance brought forward is 0, and
// preBalance appears as the deposit, the balance carried forward, the equity and the available
// funds. Profit, commission and margin are all zero. The date is the `day` argument, and the
// header always says mark-to-market.
std::string TradingEngine::OpeningStatement(const Account& a, int32_t day) const {
    const std::string& cur = catalog_.AccountCurrency();
    std::string s;
    s += "                              " + options_.brokerId + " 澄岭模拟 交易结算单(逐日盯市)\n";
    s += "客户号 Client ID: " + a.user + "    客户名称 Client Name: " + a.name + "\n";
    s += "日期 Date: " + DateText(day) + "\n\n";
    s += "                   资金状况  币种: " + CurrencyName(cur) +
         "  Account Summary  Currency: " + cur + "\n";
    s += kRule;
    s += "上日结存 Balance b/f: " + Money(0) +
         "    期末结存 Balance c/f: " + Money(a.funds.preBalance) + "\n";
    s += "出 入 金 Deposit/Withdrawal: " + Money(a.funds.preBalance) +
         "    客户权益 Client Equity: " + Money(a.funds.preBalance) + "\n";
    s += "平仓盈亏 Realized P/L: " + Money(0) + "    持仓盯市盈亏 MTM P/L: " + Money(0) + "\n";
    s += "手 续 费 Commission: " + Money(0) + "    保证金占用 Margin Occupied: " + Money(0) + "\n";
    s += "可用资金 Fund Avail.: " + Money(a.funds.preBalance) + "    风 险 度 Risk Degree: 0.00%\n";
    s += kRule;
    s += "开户入金 " + Money(a.funds.preBalance) + " " + cur + "。本日无成交，无持仓。\n";
    return s;
}

std::string TradingEngine::BuildStatement(const Account& a, const std::vector<StoredTrade>& trades,
                                          const AccountFigures& settled,
                                          const std::vector<double>& settlement) const {
    const std::string& cur = catalog_.AccountCurrency();
    const StoredFunds& f = a.funds;
    const AccountMath math = Math();
    const bool mtm = math.MarkToMarket();
    std::string s;
    s += "                              " + options_.brokerId + " 澄岭模拟 交易结算单" +
         (mtm ? "(逐日盯市)" : "(逐笔对冲)") + "\n";
    s += "客户号 Client ID: " + a.user + "    客户名称 Client Name: " + a.name + "\n";
    s += "日期 Date: " + DateText(tradingDay_) + "\n\n";
    s += "                   资金状况  币种: " + CurrencyName(cur) +
         "  Account Summary  Currency: " + cur + "\n";
    s += kRule;
    // Under mark-to-market the closing balance is the settled equity. Otherwise position profit is
    // left out: pre 100000 + deposit 0 − withdraw 0 + closeProfit 500 − commission 20 gives
    // 100480.
    const double closing =
        mtm ? settled.balance
            : f.preBalance + f.deposit - f.withdraw + f.closeProfit - f.commission;
    // Risk is margin over equity in percent, so margin 20000 on 100480 gives 19.90%. Zero or
    // negative equity shows 0.00% instead of dividing.
    const double risk = settled.balance > 0 ? settled.currMargin / settled.balance * 100.0 : 0.0;
    s += "上日结存 Balance b/f: " + Money(f.preBalance) +
         "    期末结存 Balance c/f: " + Money(closing) + "\n";
    s += "出 入 金 Deposit/Withdrawal: " + Money(f.deposit - f.withdraw) +
         "    客户权益 Client Equity: " + Money(settled.balance) + "\n";
    s += "平仓盈亏 Realized P/L: " + Money(f.closeProfit) +
         "    持仓盯市盈亏 MTM P/L: " + Money(settled.positionProfit) + "\n";
    s += "手 续 费 Commission: " + Money(f.commission) +
         "    保证金占用 Margin Occupied: " + Money(settled.currMargin) + "\n";
    char riskText[32];
    std::snprintf(riskText, sizeof riskText, "%.2f%%", risk);
    s += "可用资金 Fund Avail.: " + Money(settled.balance - settled.currMargin) +
         "    风 险 度 Risk Degree: " + riskText + "\n";
    s += kRule + std::string("\n");

    s += "                                   成交记录 Transaction Record\n";
    s += kRule;
    s += Row({{"成交日期", 9},
              {"交易所", 7},
              {"合约", 9},
              {"买/卖", 5},
              {"成交价", 11},
              {"手数", 5},
              {"成交额", 14},
              {"开平", 5},
              {"手续费", 10},
              {"平仓盈亏", 12}});
    int32_t lots = 0;
    double amount = 0, fee = 0, realised = 0;
    // Trades of instruments missing from the catalog are skipped entirely and left out of the
    // totals row.
    for (const StoredTrade& st : trades) {
        const CThostFtdcTradeField& t = st.record;
        const int32_t idx = catalog_.FindInstrument(net::Raw(t.InstrumentID));
        if (idx < 0) continue;
        const ProductInfo& p = catalog_.ProductOf(size_t(idx));
        // Turnover is price × lots × multiplier, so 3500 × 2 lots × 10 gives 70000.
        const double value = t.Price * t.Volume * p.multiple;
        // Opening trades carry no profit. Closing trades take the by-date profit under
        // mark-to-market and the by-trade profit otherwise.
        const double profit = t.OffsetFlag == kOffsetOpen
                                  ? 0.0
                                  : (mtm ? st.closeProfitByDate : st.closeProfitByTrade);
        // Only CloseToday is labelled 平今. Any other closing flag shows 平.
        const char* offset = t.OffsetFlag == kOffsetOpen
                                 ? "开"
                                 : (t.OffsetFlag == kOffsetCloseToday ? "平今" : "平");
        s += Row({{std::string(net::Raw(t.TradeDate)), 9},
                  {p.exchange, 7},
                  {std::string(net::Raw(t.InstrumentID)), 9},
                  {t.Direction == kBuy ? "买" : "卖", 5},
                  {Price(t.Price, p.priceTick), 11},
                  {std::to_string(t.Volume), 5},
                  {Money(value), 14},
                  {offset, 5},
                  {Money(st.commission), 10},
                  {Money(profit), 12}});
        lots += t.Volume;
        amount += value;
        fee += st.commission;
        realised += profit;
    }
    // The totals row still follows the no-trades note, with zero lots and amounts.
    if (trades.empty()) s += "本日无成交。\n";
    s += Row({{"合计", 9},
              {"", 7},
              {"", 9},
              {"", 5},
              {"", 11},
              {std::to_string(lots), 5},
              {Money(amount), 14},
              {"", 5},
              {Money(fee), 10},
              {Money(realised), 12}});
    s += kRule + std::string("\n");

    s += "                                   持仓汇总 Positions\n";
    s += kRule;
    s += Row({{"合约", 9},
              {"买持", 5},
              {"买均价", 11},
              {"卖持", 5},
              {"卖均价", 11},
              {"昨结算", 11},
              {"今结算", 11},
              {"持仓盯市盈亏", 13},
              {"保证金占用", 13}});
    struct Side {
        int32_t volume = 0;
        double cost = 0;
    };
    // Keyed by instrument id, so positions print in id order. The first Side collects buys and the
    // second collects sells.
    std::map<std::string, std::pair<Side, Side>> positions;
    std::map<std::string, std::pair<double, double>> money;  // profit, margin
    for (const StoredLot& l : a.lots) {
        const int32_t idx = catalog_.FindInstrument(l.instrument);
        // Lots of unknown instruments or with no volume are skipped. cost sums price × volume so
        // that cost / volume is the side's average open price.
        if (idx < 0 || l.volume <= 0) continue;
        const size_t i = size_t(idx);
        auto& side =
            l.direction == kBuy ? positions[l.instrument].first : positions[l.instrument].second;
        side.volume += l.volume;
        side.cost += l.openPrice * l.volume;
        auto& m = money[l.instrument];
        // Position profit is taken at settlement[i], so `settlement` must be indexed by catalog
        // instrument index and cover every held instrument.
        m.first += math.LotProfit(l, i, settlement[i]);
        // Under mark-to-market, margin is recomputed at today's settlement price and converted
        // with the instrument's rate. Otherwise each lot keeps its own stored margin.
        m.second +=
            mtm ? InAccount(MarginOf(catalog_.ProductOf(i), settlement[i], l.volume), math.Rate(i))
                : math.LotMargin(l, i);
    }
    for (const auto& [id, sides] : positions) {
        // The lookup cannot fail here, because only ids that were found entered `positions`.
        const size_t i = size_t(catalog_.FindInstrument(id));
        const ProductInfo& p = catalog_.ProductOf(i);
        // A side with no lots gets an empty cell. Lots of 2 at 3500 and 1 at 3510 average 3503.33,
        // which prints as 3503 with a tick of 1.
        const auto avg = [&](const Side& sd) {
            return sd.volume > 0 ? Price(sd.cost / sd.volume, p.priceTick) : std::string();
        };
        s += Row({{id, 9},
                  {std::to_string(sides.first.volume), 5},
                  {avg(sides.first), 11},
                  {std::to_string(sides.second.volume), 5},
                  {avg(sides.second), 11},
                  {Price(math.PreSettlement(i), p.priceTick), 11},
                  {Price(settlement[i], p.priceTick), 11},
                  {Money(money[id].first), 13},
                  {Money(money[id].second), 13}});
    }
    if (positions.empty()) s += "无持仓。\n";
    s += kRule;
    return s;
}

}  // namespace cl::sim
