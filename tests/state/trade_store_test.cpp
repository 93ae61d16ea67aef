/*
 * Tests TTradeStore on its own: its empty start and how posted UI messages reach a MessageSink. A
 * stress test runs four threads at once, which update quotes, apply trades and orders, reload
 * reference data and read everything. Afterwards it checks that the collections still agree in
 * size and that the detail lots equal what the applied trades left open.
 */
#include "state/trade_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "net/ctp_text.h"
#include "state/order_calc.h"
#include "state/position_calc.h"
#include "store_fixture.h"

namespace cl::state {
namespace {

using test::Depth;
using test::Instrument;

TEST(TradeStoreTest, StartsEmptyAndTheProcessWideStoreIsOne) {
    TTradeStore store(false);
    EXPECT_EQ(store.ServerIndex(), kServerUnknown);
    EXPECT_EQ(store.InstrumentCount(), 0);
    EXPECT_EQ(store.GetTradingAccount().Balance, 0);
    EXPECT_FALSE(store.PostUIMessage(&store, 1125, 0, 0));  // no message thread
    // TradeStore() returns the same process-wide object on every call.
    EXPECT_EQ(&TradeStore(), &TradeStore());
}

TEST(TradeStoreTest, PostsGoOnlyToASetHandle) {
    TTradeStore store;
    test::MessageSink sink(store);
    int other = 0;
    // Any non-null handle is delivered, not only the main form's, while a null handle is refused.
    EXPECT_TRUE(store.PostUIMessage(&other, kMsgQuoteLinkLost, 0, 1));
    EXPECT_FALSE(store.PostUIMessage(nullptr, kMsgQuoteLinkLost, 0, 1));
    EXPECT_TRUE(store.PostToMainForm(kMsgQuoteLoggedIn, 1, 0));
    // Drain returns the two accepted posts in the order they were made.
    auto msgs = sink.Drain();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].Handle, &other);
    EXPECT_EQ(msgs[0].CMD, kMsgQuoteLinkLost);
    EXPECT_EQ(msgs[1].CMD, kMsgQuoteLoggedIn);
    EXPECT_EQ(msgs[1].WParam, 1);
}

// Writers on their threads and readers on theirs, as in the running client;
// the sanitizer build proves the collections are never raced.
TEST(TradeStoreTest, ConcurrentWritersAndReadersStayConsistent) {
    TTradeStore store;
    test::MessageSink sink(store);
    store.SetServerIndex(kServerDomestic);
    store.SetTradingDay("20240601");
    auto loadReference = [&] {
        store.ClearReferenceData();
        for (int i = 0; i < 20; ++i) {
            store.AddOrUpdateInstrument(Instrument("rb24" + std::to_string(10 + i), "rb"));
        }
        store.RebuildInstrumentIndex();
    };
    loadReference();
    CThostFtdcInstrumentMarginRateField rate{};
    cl::net::WriteRaw(rate.InstrumentID, "rb");
    rate.LongMarginRatioByMoney = rate.ShortMarginRatioByMoney = 0.1;
    store.SetMarginRate(rate);

    constexpr int kRounds = 400;
    std::atomic<bool> done{false};
    int held = 0;  // lots the applied trades leave open; read after the join
    std::thread quotes([&] {
        // Quotes cycle over all twenty instruments, so many of them land on instruments that a
        // concurrent reload may have just cleared.
        for (int i = 0; i < kRounds * 5; ++i) {
            CThostFtdcDepthMarketDataField r = Depth("rb24" + std::to_string(10 + i % 20));
            r.LastPrice = 3500 + i % 7;
            r.Volume = 100 + i;
            r.OpenInterest = 500 + i % 3;
            store.UpdateDepthQuote(&r);
        }
    });
    std::thread trades([&] {
        CThostFtdcTradeField t{};
        cl::net::WriteRaw(t.InstrumentID, "rb2410");
        t.HedgeFlag = '1';
        t.Volume = 1;
        t.Price = 3500;
        for (int i = 0; i < kRounds; ++i) {
            t.OffsetFlag = i % 2 ? '1' : '0';
            // Even rounds open a long lot and odd rounds sell to close one, so each pair of rounds
            // leaves held unchanged unless a step was skipped.
            t.Direction = i % 2 ? '1' : '0';
            // A trade of an instrument the reference reload has just cleared
            // is skipped (-1); a close then finds nothing to close.
            if (ApplyTrade(store, t) != -1) held = i % 2 ? std::max(held - 1, 0) : held + 1;
            AddTrade(store, t);
            CThostFtdcOrderField o{};
            cl::net::WriteRaw(o.InstrumentID, "rb2411");
            // A distinct ref each round makes every order a new entry, so OrderList ends with
            // kRounds orders.
            cl::net::WriteRaw(o.OrderRef, std::to_string(i));
            o.CombOffsetFlag[0] = '0';
            o.VolumeTotal = 1;
            o.LimitPrice = 3500;
            o.OrderStatus = '3';
            UpdateOrder(store, o, true);
        }
    });
    std::thread reference([&] {
        for (int i = 0; i < 20; ++i) loadReference();
    });
    std::thread ui([&] {
        std::string line;
        while (!done) {
            for (int i = 0; i < 20; ++i) store.GetQuote(i);
            store.Positions();
            UpdateAllProfits(store, true);
            UpdateInstrumentProfit(store, 0);
            store.GetTradingAccount();
            store.FindDominantContracts();
            store.TakeLog(line);
        }
    });
    quotes.join();
    trades.join();
    reference.join();
    // This is set only after the writers have joined, so the reader's last pass overlaps no
    // writing.
    done = true;
    ui.join();
    // Waits for the message thread to deliver everything posted during the run before the checks
    // begin.
    sink.Drain();

    store.WithMarket([](const TMarketData& m) {
        // After the last reload, each instrument has exactly one quote entry and one tick entry.
        EXPECT_EQ(m.QuoteList.size(), m.InstrumentList.size());
        EXPECT_EQ(m.TickList.size(), m.InstrumentList.size());
    });
    store.WithAccount([&](const TAccountData& a) {
        // Trades and orders are recorded even when ApplyTrade skipped the position update.
        EXPECT_EQ(a.OrderList.size(), size_t(kRounds));
        EXPECT_EQ(a.TradeList.size(), size_t(kRounds));
        int32_t lots = 0;
        for (const auto& d : a.PositionDetailList) lots += d.Volume;
        EXPECT_EQ(held, lots);  // every applied open was closed by an applied close
    });
}

}  // namespace
}  // namespace cl::state
