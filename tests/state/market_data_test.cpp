/*
 * Tests the market data tables and the store built on them. Instruments are pushed into
 * InstrumentList, then RebuildInstrumentIndex or AddOrUpdateInstrument sizes the parallel
 * QuoteList and TickList and fills the product ranges. Lookups then go by index or by id. The
 * margin, commission, status, group, exchange-rate and trade-span lookups are checked for which
 * entry wins when several match. The store-level test covers subscriptions, contract banks,
 * closable volume and quote replacement.
 */
#include "state/market_data.h"

#include <gtest/gtest.h>

#include "net/ctp_text.h"
#include "state/trade_store.h"
#include "store_fixture.h"

namespace cl::state {
namespace {

using cl::net::Raw;
using cl::net::WriteRaw;
using test::Instrument;
using test::Product;

// The two products are interleaved, so a product's range runs from its first index to its last
// while Count holds only its members. rb sits at 3, 4 and 9, which gives bIdx 3, eIdx 9 and Count
// 3; cu fills the other seven.
TEST(MarketDataTest, RebuildMapsInstrumentsAndProductRanges) {
    TMarketData m;
    m.AddProduct(Product("rb"));
    m.AddProduct(Product("cu"));
    m.AddProduct(Product(""));  // no id: ignored
    ASSERT_EQ(m.ProductList.size(), 2u);
    const char* ids[] = {"cu2401", "cu2402", "cu2403", "rb2401", "rb2402",
                         "cu2404", "cu2405", "cu2406", "cu2407", "rb2403"};
    for (const char* id : ids) {
        m.InstrumentList.push_back(Instrument(id, std::string_view(id, 2), "SHFE", 10, 0.01));
    }
    // Only instrument 0 gets a tick of 10; the rest keep 0.01, and the difference shows in the
    // price formats checked below.
    m.InstrumentList[0].PriceTick = 10;
    m.RebuildInstrumentIndex();
    m.RebuildInstrumentIndex();  // a second rebuild must not double the counts

    // FindInstrument gives the position in InstrumentList, and the quote and tick lists are sized
    // to match it one for one.
    EXPECT_EQ(m.FindInstrument("rb2402"), 4);
    ASSERT_EQ(m.QuoteList.size(), 10u);
    ASSERT_EQ(m.TickList.size(), 10u);
    EXPECT_EQ(Raw(m.QuoteList[4].InstrumentID), "rb2402");
    // Each quote's ExchangeInstID slot holds a price format taken from its tick: 0.01 gives two
    // decimals, while the tick of 10 on instrument 0 gives none.
    EXPECT_EQ(Raw(m.QuoteList[4].ExchangeInstID), "0.00");
    EXPECT_EQ(Raw(m.QuoteList[0].ExchangeInstID), "0");

    const TProdRec* rb = m.GetProdRec("rb");
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->bIdx, 3);
    EXPECT_EQ(rb->eIdx, 9);
    EXPECT_EQ(rb->Count, 3);
    EXPECT_EQ(m.GetProdRec("cu")->Count, 7);
}

TEST(MarketDataTest, InstrumentLookups) {
    TMarketData m;
    // The id is longer than the compared prefix, so ids that differ only past it collide.
    const std::string longId(35, 'a');
    m.InstrumentList.push_back(Instrument("rb2410", "rb"));
    m.InstrumentList.push_back(Instrument(longId, "aa"));
    WriteRaw(m.InstrumentList[0].InstrumentName, "");
    cl::net::WriteText(m.InstrumentList[0].InstrumentName, "螺纹钢2410");
    m.RebuildInstrumentIndex();

    // An empty id and an id that is absent both give -1.
    EXPECT_EQ(m.FindInstrument(""), -1);
    EXPECT_EQ(m.FindInstrument("rb2411"), -1);
    EXPECT_EQ(m.FindInstrument(longId), 1);  // 30 characters are compared
    EXPECT_EQ(m.FindInstrument(longId.substr(0, 30) + "zz"), 1);
    EXPECT_EQ(m.InstrumentName("rb2410"), "螺纹钢2410");
    EXPECT_EQ(m.InstrumentName("nope"), "");
    // Indexes out of range on either side, past the end or negative, give null.
    EXPECT_EQ(m.InstrumentAt(2), nullptr);
    EXPECT_EQ(m.QuoteAt(-1), nullptr);

    // Replacing keeps the index; a new id is appended with its quote and tick.
    CThostFtdcInstrumentField changed = Instrument("rb2410", "rb", "SHFE", 20);
    m.AddOrUpdateInstrument(changed);
    // The replacement's multiple of 20 is read back at the same index 0.
    EXPECT_EQ(m.Multiple(0), 20);
    m.AddOrUpdateInstrument(Instrument("ag2412", "ag"));
    EXPECT_EQ(m.FindInstrument("ag2412"), 2);
    // The appended id also grows both parallel lists by one.
    EXPECT_EQ(m.QuoteList.size(), 3u);
    EXPECT_EQ(m.TickList.size(), 3u);
    EXPECT_EQ(Raw(m.QuoteList[2].InstrumentID), "ag2412");
}

TEST(MarketDataTest, DominantContractPerRunOfProduct) {
    TMarketData m;
    struct Row {
        const char* id;
        const char* product;
        double oi;
    } rows[] = {
        {"a1", "a", 10}, {"a2", "a", 30}, {"a3", "a", 30},  // tie: the first wins
        {"b1", "b", 0},  {"b2", "b", 0},                    // no open interest
        {"c1", "c", 5},                                     // the last run counts too
    };
    // Each product's instruments are contiguous here, so each run yields at most one dominant
    // contract: the one with the highest open interest, the first one on a tie.
    for (const Row& r : rows) m.InstrumentList.push_back(Instrument(r.id, r.product));
    m.RebuildInstrumentIndex();
    // Open interest goes on the quotes only after the rebuild, because the rebuild is what sizes
    // QuoteList.
    for (size_t i = 0; i < std::size(rows); ++i) m.QuoteList[i].OpenInterest = rows[i].oi;
    m.FindDominantContracts();
    // Run a gives a2 at index 1; run b has no open interest and gives nothing; run c gives index
    // 5. That makes two entries.
    ASSERT_EQ(m.DominantCodeList.size(), 2u);
    EXPECT_EQ(m.DominantCodeList[0].Index, 1);
    EXPECT_EQ(Raw(m.DominantCodeList[0].Code), "a2");
    EXPECT_EQ(m.DominantCodeList[1].Index, 5);
    // IndexInDominantList maps an instrument index to its place in DominantCodeList. a1 at index 0
    // is not dominant, so it gives -1.
    EXPECT_EQ(m.IndexInDominantList(5), 1);
    EXPECT_EQ(m.IndexInDominantList(0), -1);
}

TEST(MarketDataTest, RatesStatesAndGroupsLookUpInTheirOrder) {
    TMarketData m;
    m.InstrumentList.push_back(Instrument("rb2410", "rb"));
    m.RebuildInstrumentIndex();

    CThostFtdcInstrumentMarginRateField byProduct{}, byInstrument{};
    byProduct.LongMarginRatioByMoney = 0.1;
    byInstrument.LongMarginRatioByMoney = 0.2;
    // With only the product's margin rate present, rb2410 at index 0 falls back to it.
    m.MarginRateMap["rb"] = byProduct;
    EXPECT_DOUBLE_EQ(m.GetMarginRate(0)->LongMarginRatioByMoney, 0.1);
    m.MarginRateMap["rb2410"] = byInstrument;  // the instrument's own rate wins
    EXPECT_DOUBLE_EQ(m.GetMarginRate(0)->LongMarginRatioByMoney, 0.2);

    CThostFtdcInstrumentCommissionRateField feeProduct{}, feeInstrument{};
    feeProduct.OpenRatioByVolume = 1;
    feeInstrument.OpenRatioByVolume = 2;
    m.CommissionRateMap["rb2410"] = feeInstrument;
    EXPECT_DOUBLE_EQ(m.GetCommissionRate(0)->OpenRatioByVolume, 2);
    m.CommissionRateMap["rb"] = feeProduct;  // commission: the product's wins
    EXPECT_DOUBLE_EQ(m.GetCommissionRate(0)->OpenRatioByVolume, 1);
    // Index 3 lies past the single instrument, so it has no rate.
    EXPECT_FALSE(m.HasMarginRate(3));

    CThostFtdcInstrumentStatusField st{};
    st.InstrumentStatus = '0';
    m.InstrumentStatusMap["rb2410"] = st;
    // On the instrument's own entry, '0' reads as not trading and '2' as trading.
    EXPECT_FALSE(m.IsTradingNow(0));
    st.InstrumentStatus = '2';
    m.InstrumentStatusMap["rb2410"] = st;
    EXPECT_TRUE(m.IsTradingNow(0));
    st.InstrumentStatus = '6';  // the product's status comes first
    m.InstrumentStatusMap["rb"] = st;
    EXPECT_FALSE(m.IsTradingNow(0));
    st.InstrumentStatus = '3';
    m.InstrumentStatusMap["rb"] = st;
    // '3' on the product entry makes it trading again, while the instrument's entry still holds
    // '2'.
    EXPECT_TRUE(m.IsTradingNow(0));

    CThostFtdcProductGroupField g{};
    WriteRaw(g.ProductID, "rb");
    WriteRaw(g.ProductGroupID, "ferrous");
    m.ProductGroupList.push_back(g);
    // The group is found by product id in ProductGroupList; a product with no row gives empty
    // text.
    EXPECT_EQ(m.ProductGroupOf("rb"), "ferrous");
    EXPECT_EQ(m.ProductGroupOf("cu"), "");
}

TEST(MarketDataTest, ExchangeRateToUSD) {
    const auto row = [](const char* from, const char* to, double rate) {
        CThostFtdcExchangeRateField r{};
        WriteRaw(r.FromCurrencyID, from);
        WriteRaw(r.ToCurrencyID, to);
        r.ExchangeRate = rate;
        return r;
    };
    TMarketData m;
    m.ExchangeRates = {row("USD", "", 7.2), row("HKD", "", 0.128), row("HKD", "", 0.5)};
    EXPECT_DOUBLE_EQ(m.ExchangeRateToUSD("USD"), 1);  // even with a USD row
    // An empty currency and one with no row at all, such as EUR below, both fall back to 1.
    EXPECT_DOUBLE_EQ(m.ExchangeRateToUSD(""), 1);
    EXPECT_DOUBLE_EQ(m.ExchangeRateToUSD("HKD"), 0.128);  // the first row
    EXPECT_DOUBLE_EQ(m.ExchangeRateToUSD("EUR"), 1);

    // A service that lists every pair: the rate to another currency is no
    // rate to USD, wherever it stands in the list.
    m.ExchangeRates = {row("CNY", "HKD", 1.087), row("HKD", "CNY", 0.92),
                       row("HKD", "USD", 0.92 / 7.2), row("USD", "CNY", 7.2)};
    // Only the HKD row whose target is USD counts; the HKD-to-CNY row before it is skipped.
    EXPECT_DOUBLE_EQ(m.ExchangeRateToUSD("HKD"), 0.92 / 7.2);
    EXPECT_DOUBLE_EQ(m.ExchangeRateToUSD("CNY"), 1);  // no row to USD
}

TEST(MarketDataTest, TextHelpersOfIds) {
    // ProductLetters keeps the leading letters. "2410" starts with a digit, so it gives empty
    // text, and "IFX" is all letters, so it comes back whole.
    EXPECT_EQ(ProductLetters("rb2410"), "rb");
    EXPECT_EQ(ProductLetters("SR501"), "SR");
    EXPECT_EQ(ProductLetters("2410"), "");
    EXPECT_EQ(ProductLetters("IFX"), "IFX");
    EXPECT_FALSE(IsNotCZCE("CZCE"));
    EXPECT_TRUE(IsNotCZCE("SHFE"));
    // IsNotCZCE is true for any other text, including empty text.
    EXPECT_TRUE(IsNotCZCE(""));
}

TEST(MarketDataTest, TradeSpansMapEachProductToItsLastEntry) {
    TMarketData m;
    TProdcutTradeSpans day, night;
    day.products = {"CU", "AL"};
    night.products = {"CU"};
    // Spans are fractions of a day. The first one, 21:00 to 01:00, wraps past midnight.
    night.spans = {{21.0 / 24, 1.0 / 24}, {9.0 / 24, 10.25 / 24}};
    m.SetTradeSpans({day, night});
    // CU is listed in both entries and the later one, index 1, wins; AL is listed only in entry 0.
    EXPECT_EQ(m.TradeSpanOf("CU"), 1);
    EXPECT_EQ(m.TradeSpanOf("AL"), 0);
    EXPECT_EQ(m.TradeSpanOf("ZN"), -1);
    // Shanghai and Dalian name their products in lower case: the chart of
    // "cu2701" must still find the spans the table lists under "CU".
    EXPECT_EQ(m.TradeSpanOf("cu"), 1);
    EXPECT_EQ(m.TradeSpanOf("Al"), 0);
    EXPECT_EQ(m.TradeSpanOf(""), -1);
    EXPECT_EQ(night.IndexOf("cu"), 0);
    EXPECT_EQ(night.IndexOf(""), -1);
    // 23:00 and 00:30 both fall in the span that wraps midnight. 09:00 opens span 1, but 10:15,
    // its end, is outside, so a span's end is excluded.
    EXPECT_EQ(night.CheckTime(23.0 / 24), 0);
    EXPECT_EQ(night.CheckTime(0.5 / 24), 0);
    EXPECT_EQ(night.CheckTime(9.0 / 24), 1);
    EXPECT_EQ(night.CheckTime(10.25 / 24), -1);
}

TEST(TradeStoreTest, StoreLevelListsAndAccountLookups) {
    TTradeStore store(false);
    store.AddOrUpdateInstrument(Instrument("rb2410", "rb"));
    // An empty id is refused, and both adding and removing succeed only the first time.
    EXPECT_FALSE(store.AddSubscribed(""));
    EXPECT_TRUE(store.AddSubscribed("rb2410"));
    EXPECT_FALSE(store.AddSubscribed("rb2410"));
    EXPECT_TRUE(store.IsSubscribed("rb2410"));
    EXPECT_TRUE(store.RemoveSubscribed("rb2410"));
    EXPECT_FALSE(store.RemoveSubscribed("rb2410"));

    CThostFtdcContractBankField bank{};
    WriteRaw(bank.BankName, "bank of test");
    EXPECT_TRUE(store.AddContractBank(bank));
    WriteRaw(bank.BankID, "2");
    // The same BankName with a new BankID is still refused.
    EXPECT_FALSE(store.AddContractBank(bank));

    // today starts at -1 so the check below shows the call resets it to 0 when no line matches.
    int32_t today = -1;
    EXPECT_EQ(store.GetClosableVolume("rb2410", '0', today), 0);
    EXPECT_EQ(today, 0);
    store.WithAccount([](TAccountData& a) {
        TPositionRec line{};
        WriteRaw(line.Code, "rb2410");
        line.Direct = '0';
        line.Hedge = '1';
        line.Volume = 10;
        line.TVol = 4;
        line.LongFrozen = 1;
        line.ShortFrozen = 2;
        a.PositionList.push_back(line);
    });
    // The long line gives 10 less both frozen counts, 1 and 2, which is 7. Its 4 lots of today
    // less LongFrozen's 1 is 3.
    EXPECT_EQ(store.GetClosableVolume("rb2410", '0', today), 7);
    EXPECT_EQ(today, 3);
    // Direction '1' has no line, so nothing is closable.
    EXPECT_EQ(store.GetClosableVolume("rb2410", '1', today), 0);

    // A replaced quote keeps the price format of its slot.
    store.RebuildInstrumentIndex();
    CThostFtdcDepthMarketDataField q = test::Depth("rb2410");
    // The incoming ExchangeInstID differs from the slot's format; the check at the end shows the
    // slot keeps "0".
    WriteRaw(q.ExchangeInstID, "rb2410");
    q.LastPrice = 3500;
    EXPECT_TRUE(store.ReplaceQuote(q));
    // An id with no instrument is not stored, and the call returns false.
    EXPECT_FALSE(store.ReplaceQuote(test::Depth("zz")));
    EXPECT_EQ(store.GetQuote(0)->LastPrice, 3500);
    EXPECT_EQ(Raw(store.GetQuote(0)->ExchangeInstID), "0");
}

}  // namespace
}  // namespace cl::state
