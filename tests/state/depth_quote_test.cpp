/*
 * Checks how MergeDepthQuote folds one depth-market-data record into the quote and tick lists of a
 * TMarketData, and which change flags it returns with the instrument's index. The fixture holds
 * rb2410 (SHFE, multiple 10) at index 0 and SR501 (CZCE, multiple 20) at index 1. Prime merges a
 * first record that later records are compared with. Records from Depth carry only the fields a
 * test sets, as a compact update does. The last two tests go through
 * TTradeStore::UpdateDepthQuote, which posts the flags to the main window and keeps posted ticks
 * readable per message.
 */
#include "state/depth_quote.h"

#include <gtest/gtest.h>

#include <cstring>

#include "net/ctp_text.h"
#include "state/trade_store.h"
#include "store_fixture.h"

namespace cl::state {
namespace {

using cl::net::Raw;
using cl::net::WriteRaw;
using test::Depth;
using test::Instrument;

class DepthQuoteTest : public ::testing::Test {
  protected:
    // Tests that reset the market data call SetUp again, so each case starts with the same two
    // instruments at indexes 0 and 1.
    void SetUp() override {
        m.InstrumentList.push_back(Instrument("rb2410", "rb", "SHFE", 10));
        m.InstrumentList.push_back(Instrument("SR501", "SR", "CZCE", 20));
        m.RebuildInstrumentIndex();
    }

    // Server 0 is the domestic entry and 1 the foreign one, which changes how average price and
    // turnover are stored.
    TQuoteMerge Merge(const CThostFtdcDepthMarketDataField& rec, int32_t server = 0) {
        return MergeDepthQuote(m, rec, server);
    }

    // rb2410 at volume 100, open interest 500, book 3500 / 3501, last 3500.
    void Prime() {
        // The first record of the day sets volume 100 and open interest 500. A later record with
        // volume 110 therefore makes a tick of 10 lots.
        CThostFtdcDepthMarketDataField r = Depth("rb2410");
        r.LastPrice = 3500;
        r.HighestPrice = 3520;
        r.LowestPrice = 3480;
        r.Volume = 100;
        r.OpenInterest = 500;
        r.BidPrice1 = 3500;
        r.AskPrice1 = 3501;
        WriteRaw(r.TradingDay, "20240601");
        Merge(r);
    }

    TMarketData m;
};

TEST_F(DepthQuoteTest, UnknownInstrumentMergesNothing) {
    CThostFtdcDepthMarketDataField r = Depth("zz9999");
    r.LastPrice = 1;
    // An unknown code gives index -1 and leaves the quote at index 0 untouched, with its last
    // price still 0.
    EXPECT_EQ(Merge(r).index, -1);
    EXPECT_EQ(m.QuoteList[0].LastPrice, 0);
}

TEST_F(DepthQuoteTest, LastPriceFlagsAndTheDayRange) {
    Prime();
    struct Case {
        double last;
        uint32_t flags;  // of the last price and range only
        double high, low;
    } cases[] = {
        {3500, 0, 3520, 3480},                        // unchanged: no flag
        {3510, kQuoteLast, 3520, 3480},               // inside the range
        {3530, kQuoteLast | kQuoteHigh, 3530, 3480},  // new high
        {3470, kQuoteLast | kQuoteLow, 3530, 3470},   // new low
        {99999999, 0, 3530, 3470},                    // not a valid price
    };
    // The cases merge in sequence on one quote, so the range carries forward. After the new high
    // of 3530, the new low of 3470 keeps 3530 as high.
    for (const Case& c : cases) {
        CThostFtdcDepthMarketDataField r = Depth("rb2410");
        r.LastPrice = c.last;
        TQuoteMerge got = Merge(r);
        EXPECT_EQ(got.index, 0);
        // Only the last-price and range flags are masked in, since other flags may also be set by
        // the same record.
        EXPECT_EQ(got.flags & (kQuoteLast | kQuoteHigh | kQuoteLow), c.flags) << c.last;
        EXPECT_EQ(m.QuoteList[0].HighestPrice, c.high) << c.last;
        EXPECT_EQ(m.QuoteList[0].LowestPrice, c.low) << c.last;
    }
}

TEST_F(DepthQuoteTest, FirstRecordOfTheDayClassifiesNothing) {
    // A value left over from earlier must be reset by the first record, not kept.
    m.TickList[0].TickDirect = 6;  // left over from an earlier session
    CThostFtdcDepthMarketDataField r = Depth("rb2410");
    r.LastPrice = 3500;
    r.Volume = 100;
    r.OpenInterest = 500;
    TQuoteMerge got = Merge(r);
    EXPECT_EQ(got.flags & kQuoteTick, 0u);
    // A first record has no earlier volume to compare with, so it makes no tick. The quote still
    // stores its volume of 100.
    EXPECT_EQ(m.TickList[0].TickDirect, 0);
    EXPECT_EQ(m.TickList[0].Vol, 0);
    EXPECT_EQ(m.QuoteList[0].Volume, 100);
}

TEST_F(DepthQuoteTest, VolumeZeroLeavesTheTickUntouched) {
    Prime();
    CThostFtdcDepthMarketDataField r = Depth("rb2410");
    r.Volume = 110;
    r.OpenInterest = 510;
    // This merge makes a tick of 10 lots. The snapshot taken after it must survive the next
    // record.
    Merge(r);
    const TTickRec before = m.TickList[0];
    r = Depth("rb2410");
    r.BidPrice1 = 3499;
    // A record with no volume changes only the first bid: the flag is the bid flag alone and the
    // tick is byte-identical.
    TQuoteMerge got = Merge(r);
    EXPECT_EQ(got.flags, kQuoteBid1);
    EXPECT_EQ(std::memcmp(&before, &m.TickList[0], sizeof before), 0);
}

TEST_F(DepthQuoteTest, OpenInterestChangeAndSideClassifyTheTick) {
    struct Case {
        double openInterest;
        double last;
        int32_t tickDirect;
    } cases[] = {
        {510, 3501, 1},  // both open
        {490, 3501, 8},  // both close
        {504, 3501, 2},  // open, buyer side
        {504, 3499, 7},  // open, seller side (below the bid)
        {500, 3501, 4},  // switch, buyer side
        {500, 3499, 5},  // switch, seller side
        {495, 3501, 3},  // close, buyer side
        {495, 3499, 6},  // close, seller side
    };
    // Volume always rises by 10. Open interest change against 10 decides open, close or switch,
    // and a last at the ask (3501) or below the bid (3500) decides the side. For example, 504 is
    // +4, less than 10, at the ask, giving 2.
    for (const Case& c : cases) {
        // Each case starts again from volume 100 and open interest 500, so no case sees the
        // previous one's tick.
        m = TMarketData{};
        SetUp();
        Prime();
        CThostFtdcDepthMarketDataField r = Depth("rb2410");
        r.LastPrice = c.last;
        r.Volume = 110;
        r.OpenInterest = c.openInterest;
        WriteRaw(r.UpdateTime, "09:30:01");
        TQuoteMerge got = Merge(r);
        const TTickRec& t = m.TickList[0];
        EXPECT_TRUE(got.flags & kQuoteTick) << c.openInterest << " " << c.last;
        EXPECT_EQ(t.TickDirect, c.tickDirect) << c.openInterest << " " << c.last;
        EXPECT_EQ(t.Vol, 10);
        // PosDiff is the open interest change, so 490 gives -10.
        EXPECT_EQ(t.PosDiff, int32_t(c.openInterest - 500));
        EXPECT_EQ(t.Position, int32_t(c.openInterest));
        EXPECT_EQ(t.Volume, 110);
        EXPECT_EQ(t.Last_Price, c.last);
        EXPECT_EQ(Raw(t.UpdateTime), "09:30:01");
        EXPECT_EQ(Raw(t.TradingDay), "20240601");  // kept when the update has none
    }
}

TEST_F(DepthQuoteTest, CompactUpdateWithoutOpenInterestKeepsTheStoredOne) {
    Prime();
    CThostFtdcDepthMarketDataField r = Depth("rb2410");
    // An open interest of 0 is read as "left out" and the stored 500 is kept. That makes the 5
    // lots a switch.
    r.Volume = 105;  // open interest unchanged, so left out
    Merge(r);
    EXPECT_EQ(m.QuoteList[0].OpenInterest, 500);
    EXPECT_EQ(m.TickList[0].TickDirect, 4);  // a switch, not a 500-lot close
    EXPECT_EQ(Raw(m.QuoteList[0].TradingDay), "20240601");
}

TEST_F(DepthQuoteTest, DomesticAverageAndCzceTurnover) {
    struct Case {
        int32_t server;
        const char* id;
        double average, turnover;
        double storedAverage, storedTurnover;
    } cases[] = {
        {0, "rb2410", 36000, 1000, 3600, 1000},   // divided outside CZCE
        {0, "SR501", 5000, 1000, 5000, 20000},    // CZCE turnover times the multiple
        {1, "rb2410", 36000, 1000, 36000, 1000},  // foreign: as sent
    };
    // In the domestic cases, 36000 divided by rb's multiple of 10 gives 3600. SR's turnover of
    // 1000 times its multiple of 20 gives 20000, and its average is kept. The foreign case keeps
    // both values as sent.
    for (const Case& c : cases) {
        m = TMarketData{};
        SetUp();
        CThostFtdcDepthMarketDataField r = Depth(c.id);
        r.AveragePrice = c.average;
        r.Volume = 10;
        r.Turnover = c.turnover;
        TQuoteMerge got = Merge(r, c.server);
        const CThostFtdcDepthMarketDataField& q = m.QuoteList[size_t(got.index)];
        EXPECT_TRUE(got.flags & kQuoteAverage);
        EXPECT_DOUBLE_EQ(q.AveragePrice, c.storedAverage) << c.id << c.server;
        EXPECT_DOUBLE_EQ(q.Turnover, c.storedTurnover) << c.id << c.server;
    }
}

TEST_F(DepthQuoteTest, BookLevelsAndOtherPrices) {
    CThostFtdcDepthMarketDataField r = Depth("rb2410");
    r.OpenPrice = 3490;
    r.ClosePrice = 3495;
    r.SettlementPrice = 3497;
    r.PreSettlementPrice = 3480;
    r.UpperLimitPrice = 3800;
    // Only a valid price is copied, so the stored lower limit stays 0.
    r.LowerLimitPrice = -1;  // invalid: not copied
    r.BidPrice1 = 3500;
    r.BidVolume1 = 7;
    r.AskPrice5 = 3510;
    r.AskVolume5 = 0;  // a volume of 0 is not stored
    r.BidVolume3 = 4;  // volume alone, as a compact update sends it
    r.UpdateMillisec = 500;
    TQuoteMerge got = Merge(r);
    // The expected flags include two given only as raw bit values next to the named ones.
    EXPECT_EQ(got.flags,
              kQuoteOpen | kQuoteClose | kQuoteSettlement | kQuoteBid1 | 0x800 | 0x10000);
    const CThostFtdcDepthMarketDataField& q = m.QuoteList[0];
    EXPECT_EQ(q.BidVolume1, 7);
    EXPECT_EQ(q.BidVolume3, 4);
    EXPECT_EQ(q.AskPrice5, 3510);
    EXPECT_EQ(q.PreSettlementPrice, 3480);
    EXPECT_EQ(q.UpperLimitPrice, 3800);
    EXPECT_EQ(q.LowerLimitPrice, 0);
    EXPECT_EQ(q.UpdateMillisec, 500);
    // Same open and settlement again: no flags for them.
    EXPECT_EQ(Merge(r).flags & (kQuoteOpen | kQuoteSettlement), 0u);
}

TEST(StoreDepthQuoteTest, PostsTheFlagsToTheMainWindowOrNothing) {
    // Only the first merge posts a message. An unknown code, a null record and a merge while the
    // program is closing all return -1 and post nothing.
    TTradeStore store;
    test::MessageSink sink(store);
    store.SetServerIndex(0);
    store.AddOrUpdateInstrument(Instrument("rb2410", "rb"));
    store.AddOrUpdateInstrument(Instrument("ag2412", "ag"));
    store.RebuildInstrumentIndex();

    CThostFtdcDepthMarketDataField r = Depth("ag2412");
    r.LastPrice = 5000;
    TQuoteMerge got = store.UpdateDepthQuote(&r);
    CThostFtdcDepthMarketDataField unknown = Depth("zz");
    unknown.LastPrice = 1;
    EXPECT_EQ(store.UpdateDepthQuote(&unknown).index, -1);
    EXPECT_EQ(store.UpdateDepthQuote(nullptr).index, -1);
    store.SetAppClosing(true);
    r.LastPrice = 5100;
    EXPECT_EQ(store.UpdateDepthQuote(&r).index, -1);

    auto msgs = sink.Drain();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].CMD, kMsgQuoteChanged);
    EXPECT_EQ(msgs[0].WParam, intptr_t(got.flags));
    // LParam carries the instrument index: ag2412 was added second, so it is 1.
    EXPECT_EQ(msgs[0].LParam, 1);
    EXPECT_EQ(store.GetQuote(1)->LastPrice, 5000);
}

// Ticks merge on the quote thread faster than the window reads them: each
// message must still show the tick it announced, or a burst shows its last
// tick several times and hides the others.
TEST(StoreDepthQuoteTest, EachTickMessageReadsTheTickItAnnounced) {
    TTradeStore store;
    test::MessageSink sink(store);
    store.SetServerIndex(0);
    store.AddOrUpdateInstrument(Instrument("rb2410", "rb"));
    store.RebuildInstrumentIndex();
    CThostFtdcDepthMarketDataField r = Depth("rb2410");
    r.LastPrice = 3500;
    r.Volume = 100;
    r.OpenInterest = 500;
    store.UpdateDepthQuote(&r);
    // The burst is 8 ticks longer than the number of posted ticks kept, so the oldest ticks are no
    // longer held when the messages are read.
    const int kTicks = int(kPostedTicks) + 8;
    for (int i = 1; i <= kTicks; ++i) {
        r.LastPrice = 3500 + i;
        // Volume rises by one per record, so every tick has a Vol of 1.
        r.Volume = 100 + i;
        store.UpdateDepthQuote(&r);
    }
    auto msgs = sink.Drain();
    ASSERT_EQ(msgs.size(), size_t(kTicks + 1));
    // The first message comes from the day's first record, which makes no tick, and so carries
    // tick number 0.
    EXPECT_EQ(QuoteMessageTick(msgs[0].WParam), 0u);  // the first record is no tick
    for (int i = 1; i <= kTicks; ++i) {
        const intptr_t w = msgs[size_t(i)].WParam;
        ASSERT_TRUE(QuoteMessageFlags(w) & kQuoteTick);
        const auto tick = store.GetPostedTick(0, QuoteMessageTick(w));
        ASSERT_TRUE(tick);
        // Only the ticks too far behind the newest fall back to it.
        const bool kept = kTicks - i < int(kPostedTicks);
        EXPECT_EQ(tick->Last_Price, kept ? 3500 + i : 3500 + kTicks) << i;
        EXPECT_EQ(tick->Vol, 1) << i;
    }
    // Tick number 0 reads the newest tick. An instrument index with no instrument gives nothing.
    EXPECT_EQ(store.GetPostedTick(0, 0)->Last_Price, 3500 + kTicks);
    EXPECT_FALSE(store.GetPostedTick(5, 1));
}

}  // namespace
}  // namespace cl::state
