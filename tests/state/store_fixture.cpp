/*
 * Builds zeroed CTP records for the store tests, plus two fixtures that work on a TTradeStore.
 * MessageSink replaces the store's UI delivery with a collector guarded by a mutex and a condition
 * variable, and Drain flushes it by posting a marker along the same path. CalcTest's constructor
 * fills a store with one instrument, rates, funds, a trading day and a last price. Its Order,
 * Trade and Detail builders all use rb2410 with hedge '1', while AddLongLine and SetLast write
 * straight into the store's lists.
 */
#include "store_fixture.h"

#include "net/ctp_text.h"

namespace cl::state::test {

using cl::net::WriteRaw;

CThostFtdcInstrumentField Instrument(std::string_view id, std::string_view product,
                                     std::string_view exchange, int32_t multiple,
                                     double priceTick) {
    CThostFtdcInstrumentField r{};
    WriteRaw(r.InstrumentID, id);
    WriteRaw(r.ProductID, product);
    WriteRaw(r.ExchangeID, exchange);
    r.VolumeMultiple = multiple;
    r.PriceTick = priceTick;
    r.IsTrading = 1;
    r.ProductClass = '1';
    r.MaxMarginSideAlgorithm = '0';
    return r;
}

CThostFtdcProductField Product(std::string_view id) {
    CThostFtdcProductField r{};
    WriteRaw(r.ProductID, id);
    return r;
}

CThostFtdcDepthMarketDataField Depth(std::string_view id) {
    CThostFtdcDepthMarketDataField r{};
    WriteRaw(r.InstrumentID, id);
    return r;
}

MessageSink::MessageSink(TTradeStore& store) : store_(store) {
    // The address of token_ serves as the main-form handle, so PostToMainForm sends its messages
    // to this sink.
    store_.SetMainForm(&token_);
    store_.SetUIDelivery([this](const TPostMessageRec& rec) {
        std::lock_guard lock(lock_);
        // Markers only advance the count that Drain waits on; every other record is kept in the
        // order it arrives.
        if (rec.CMD == kMarker) {
            ++markers_;
        } else {
            got_.push_back(rec);
        }
        cv_.notify_all();
    });
}

MessageSink::~MessageSink() {
    // Delivery is cleared first, so the callback that captures this sink is not left installed
    // once the sink is gone.
    store_.SetUIDelivery(nullptr);
    store_.SetMainForm(nullptr);
}

std::vector<TPostMessageRec> MessageSink::Drain() {
    std::unique_lock lock(lock_);
    // The target is counted under the lock before posting, so the wait is for this call's marker
    // and not one an earlier Drain already saw.
    const int want = markers_ + 1;
    // The lock is released while posting because the delivery callback takes the same lock.
    lock.unlock();
    store_.PostToMainForm(kMarker, 0, 0);
    lock.lock();
    // Once this marker is counted, every message posted ahead of it is already in got_.
    cv_.wait(lock, [&] { return markers_ >= want; });
    std::vector<TPostMessageRec> out;
    out.swap(got_);
    return out;
}

CalcTest::CalcTest() {
    store.SetServerIndex(kServerDomestic);
    store.AddOrUpdateInstrument(Instrument("rb2410", "rb", "SHFE", 10));
    store.RebuildInstrumentIndex();
    CThostFtdcInstrumentMarginRateField margin{};
    WriteRaw(margin.InstrumentID, "rb2410");
    margin.LongMarginRatioByMoney = 0.1;
    margin.ShortMarginRatioByMoney = 0.1;
    store.SetMarginRate(margin);
    CThostFtdcInstrumentCommissionRateField fee{};
    // The commission rate is keyed by the product rb, whereas the margin rate is keyed by the
    // instrument rb2410.
    WriteRaw(fee.InstrumentID, "rb");
    fee.OpenRatioByMoney = 0.0001;
    fee.CloseRatioByMoney = 0.0001;
    fee.CloseTodayRatioByMoney = 0.0002;
    store.SetCommissionRate(fee);
    CThostFtdcTradingAccountField acc{};
    acc.Balance = 100000;
    acc.Available = 100000;
    store.SetTradingAccount(acc);
    store.SetTradingDay(kDay);
    // SetLast writes QuoteList[0], which is rb2410 because it is the only instrument.
    SetLast(3500);
}

CThostFtdcOrderField CalcTest::Order(std::string_view ref, char direction, char offset,
                                     int32_t volume, double price, char status) const {
    CThostFtdcOrderField o{};
    WriteRaw(o.InstrumentID, "rb2410");
    WriteRaw(o.OrderRef, ref);
    o.FrontID = 1;
    o.SessionID = 7;
    o.Direction = direction;
    o.CombOffsetFlag[0] = offset;
    o.CombHedgeFlag[0] = '1';
    o.LimitPrice = price;
    o.VolumeTotalOriginal = volume;
    // VolumeTotal equals the original volume, so nothing of the order has traded yet.
    o.VolumeTotal = volume;
    o.OrderStatus = status;
    o.ContingentCondition = '1';
    return o;
}

CThostFtdcTradeField CalcTest::Trade(char direction, char offset, int32_t volume, double price,
                                     std::string_view tradeId) const {
    CThostFtdcTradeField t{};
    WriteRaw(t.InstrumentID, "rb2410");
    WriteRaw(t.TradeID, tradeId);
    WriteRaw(t.ExchangeID, "SHFE");
    t.Direction = direction;
    t.OffsetFlag = offset;
    t.HedgeFlag = '1';
    t.Volume = volume;
    t.Price = price;
    return t;
}

CThostFtdcInvestorPositionDetailField CalcTest::Detail(char direction, int32_t volume,
                                                       double openPrice, std::string_view openDate,
                                                       std::string_view tradeId,
                                                       double margin) const {
    CThostFtdcInvestorPositionDetailField d{};
    WriteRaw(d.InstrumentID, "rb2410");
    WriteRaw(d.OpenDate, openDate);
    WriteRaw(d.TradingDay, kDay);  // a queried detail carries the current day
    WriteRaw(d.TradeID, tradeId);
    d.HedgeFlag = '1';
    d.Direction = direction;
    d.Volume = volume;
    d.OpenPrice = openPrice;
    d.Margin = margin;
    // This matches SetLast's default pre-settlement price of 3450.
    d.LastSettlementPrice = 3450;
    return d;
}

void CalcTest::AddLongLine(int32_t volume, int32_t yVol) {
    store.WithAccount([&](TAccountData& a) {
        TPositionRec line{};
        WriteRaw(line.Code, "rb2410");
        line.Direct = '0';
        line.Hedge = '1';
        line.Volume = volume;
        line.YVol = yVol;
        // For example, AddLongLine(5, 3) gives YVol 3 and TVol 2; the line is pushed as given,
        // without going through trade handling.
        line.TVol = volume - yVol;
        a.PositionList.push_back(line);
    });
}

void CalcTest::SetLast(double price, double preSettlement) {
    store.WithMarket([&](TMarketData& m) {
        // Precondition: the market must hold at least one quote.
        m.QuoteList[0].LastPrice = price;
        m.QuoteList[0].PreSettlementPrice = preSettlement;
    });
}

std::vector<std::string> CalcTest::Logs() {
    std::vector<std::string> out;
    std::string line;
    while (store.TakeLog(line)) out.push_back(line);
    return out;
}

}  // namespace cl::state::test
