/*
 * Checks the client's own bookkeeping of trades and positions against hand-computed figures on a
 * fixture store. ApplyTrade books an open or close into the position details, the lines and the
 * account. RebuildPositions regroups the details into lines and refreshes the funds, while
 * UpdateAllProfits and UpdateInstrumentProfit re-mark them at new prices. PositionFromQuery and
 * SortPositionDetails are covered at the end. Each test seeds details through SetDetails, prices
 * through SetLast and broker parameters through SetBroker, then reads back through Details,
 * store.Positions and Account. The details list keeps the newest lot at the front, and plain
 * closes draw from the back.
 */
#include "state/position_calc.h"

#include <gtest/gtest.h>

#include "net/ctp_text.h"
#include "state/order_calc.h"
#include "store_fixture.h"

// These cases pin the arithmetic with hand-computed figures. Whether the
// client's funds agree with the service's own accounting after random fills
// is for the end-to-end suite against the simulator.
namespace cl::state {
namespace {

using cl::net::Raw;
using cl::net::WriteRaw;

// The expectations imply the shared fixture's figures: a multiplier of 10, a margin rate of 0.1 by
// money, commission of 0.0001 of turnover, a pre-settlement of 3450 and a balance of 100000.
class PositionCalcTest : public test::CalcTest {
  protected:
    // Returns a copy, so a read after a trade sees the new state.
    std::deque<CThostFtdcInvestorPositionDetailField> Details() {
        return store.WithAccount([](const TAccountData& a) { return a.PositionDetailList; });
    }
    void SetDetails(std::deque<CThostFtdcInvestorPositionDetailField> list) {
        store.WithAccount([&](TAccountData& a) { a.PositionDetailList = std::move(list); });
    }
    // Most tests vary only the margin price type; the funds test also varies the other two.
    void SetBroker(char marginPriceType, char algorithm = '1', char availIncludeClose = '1') {
        CThostFtdcBrokerTradingParamsField p{};
        p.MarginPriceType = marginPriceType;
        p.Algorithm = algorithm;
        p.AvailIncludeCloseProfit = availIncludeClose;
        store.SetBrokerTradingParams(p);
    }
};

TEST_F(PositionCalcTest, OpenTradeBooksMarginCommissionDetailAndLine) {
    SetLast(3510);
    // For 2 lots at 3500, the margin is 2 x 3500 x 10 x 0.1 = 7000 and the commission is 70000 x
    // 0.0001 = 7; the 200 of position profit at 3510 is not in this balance.
    EXPECT_EQ(ApplyTrade(store, Trade('0', '0', 2, 3500, "t1")), 0);
    auto acc = Account();
    EXPECT_DOUBLE_EQ(acc.CurrMargin, 7000);
    EXPECT_DOUBLE_EQ(acc.Commission, 7);
    EXPECT_DOUBLE_EQ(acc.Balance, 100000 - 7);
    EXPECT_DOUBLE_EQ(acc.Available, 100000 - 7007);

    auto details = Details();
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(Raw(details[0].OpenDate), kDay);
    EXPECT_EQ(Raw(details[0].TradeID), "t1");
    EXPECT_DOUBLE_EQ(details[0].Margin, 7000);
    EXPECT_DOUBLE_EQ(details[0].MarginRateByMoney, 0.1);
    EXPECT_DOUBLE_EQ(details[0].PositionProfitByTrade, 200);
    EXPECT_DOUBLE_EQ(details[0].PositionProfitByDate, 200);
    EXPECT_DOUBLE_EQ(details[0].LastSettlementPrice, 3450);

    // Adding 1 lot at 3600 makes the average (3500 x 20 + 3600 x 10) / 30 and the profit 200 +
    // (3510 - 3600) x 10.
    ApplyTrade(store, Trade('0', '0', 1, 3600, "t2"));
    auto lines = store.Positions();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Volume, 3);
    EXPECT_EQ(lines[0].TVol, 3);
    EXPECT_EQ(lines[0].PositionDate, '1');
    EXPECT_EQ(Raw(lines[0].ProdID), "rb");
    EXPECT_DOUBLE_EQ(lines[0].AvgPrice, 106000.0 / 30);
    EXPECT_DOUBLE_EQ(lines[0].UseMargin, 7000 + 3600);
    EXPECT_DOUBLE_EQ(lines[0].Profit, 200 - 900);
    EXPECT_EQ(Details().front().Volume, 1);  // the newest lot first

    // A sold lot gains when the price falls below its open price.
    ApplyTrade(store, Trade('1', '0', 1, 3520, "t3"));
    // Sold at 3520 with the last at 3510: (3520 - 3510) x 10 = 100, on a short line beside the
    // long one.
    EXPECT_DOUBLE_EQ(Details().front().PositionProfitByTrade, 100);
    EXPECT_EQ(store.Positions().size(), 2u);
}

TEST_F(PositionCalcTest, MarginPriceFollowsTheBrokerSetting) {
    struct Case {
        char type;
        double last, preSettlement;
        double margin;  // of one lot at 0.1 x 10
    } cases[] = {
        {'0', 3510, 3450, 3500}, {'1', 3510, 3450, 3450}, {'1', 3510, 0, 3500},
        {'2', 3510, 3450, 3510}, {'2', 0, 3450, 3500},
    };
    // One lot's margin equals the price used. Type '0' takes the trade price, '1' the
    // pre-settlement and '2' the last, and the last two fall back to the trade price 3500 when
    // zero.
    for (const Case& c : cases) {
        // Details are cleared each round so that front() is this round's lot.
        SetDetails({});
        SetBroker(c.type);
        SetLast(c.last, c.preSettlement);
        ApplyTrade(store, Trade('0', '0', 1, 3500));
        EXPECT_DOUBLE_EQ(Details().front().Margin, c.margin) << c.type << " " << c.last;
    }
}

TEST_F(PositionCalcTest, CloseTradeConsumesTheOldestDetailFirst) {
    SetDetails({Detail('0', 4, 3500, kDay, "t2", 14000),         // newer, today's
                Detail('0', 2, 3400, kYesterday, "t1", 6900)});  // older, at the back
    // Selling 3 to close takes both older lots from the back, then 1 of today's 4, leaving 3 x
    // 3500 = 10500 of margin.
    EXPECT_EQ(ApplyTrade(store, Trade('1', '1', 3, 3520)), 0);

    auto details = Details();
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(Raw(details[0].TradeID), "t2");
    EXPECT_EQ(details[0].Volume, 3);
    EXPECT_DOUBLE_EQ(details[0].Margin, 10500);

    auto acc = Account();
    // Older lots close against yesterday's settlement, today's against their
    // open price; today's pay the close-today ratio.
    EXPECT_DOUBLE_EQ(acc.CloseProfit, (3520 - 3450) * 10 * 2 + (3520 - 3500) * 10 * 1);
    // The older lots pay 3520 x 20 x 0.0001 = 7.04; today's single lot, 35200 x 0.0001 = 3.52, is
    // doubled to 7.04.
    EXPECT_DOUBLE_EQ(acc.Commission, 7.04 + 7.04);
    EXPECT_DOUBLE_EQ(acc.Balance, 100000 + 1600 - 14.08);
    EXPECT_DOUBLE_EQ(acc.CurrMargin, 10500);
    EXPECT_DOUBLE_EQ(acc.Available, acc.Balance - 10500);
    auto lines = store.Positions();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Volume, 3);
    EXPECT_EQ(lines[0].TVol, 3);
}

TEST_F(PositionCalcTest, DomesticCloseTodaySkipsOlderLots) {
    const std::deque<CThostFtdcInvestorPositionDetailField> two = {
        Detail('0', 4, 3500, kDay, "t2", 14000), Detail('0', 2, 3400, kYesterday, "t1", 6900)};
    SetDetails(two);
    // Offset '3' draws only on today's lots, even though the older ones sit at the back.
    ApplyTrade(store, Trade('1', '3', 2, 3520));
    auto details = Details();
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0].Volume, 2);  // today's lots gave the two
    EXPECT_EQ(details[1].Volume, 2);

    // A short trade does not close long lots of another hedge flag.
    SetDetails(two);
    // Hedge flag '3' differs from the details' '1', so nothing matches and both lots stay.
    CThostFtdcTradeField speculation = Trade('1', '1', 2, 3520);
    speculation.HedgeFlag = '3';
    ApplyTrade(store, speculation);
    EXPECT_EQ(Details().size(), 2u);
    EXPECT_EQ(Details()[1].Volume, 2);
}

TEST_F(PositionCalcTest, RebuildAveragesLotsOfOneLine) {
    // 3500 and 3600 average to 3550; both lots are dated today, so all of the volume goes to TVol.
    SetDetails({Detail('0', 1, 3500, kDay, "t1", 3500), Detail('0', 1, 3600, kDay, "t2", 3600)});
    RebuildPositions(store);
    auto lines = store.Positions();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(lines[0].AvgPrice, 3550);
    EXPECT_EQ(lines[0].TVol, 2);
    EXPECT_EQ(lines[0].YVol, 0);
}

TEST_F(PositionCalcTest, RebuildSplitsTodayFromOlderAndMarksByDate) {
    SetLast(3520);
    CThostFtdcInvestorPositionDetailField older = Detail('0', 2, 3400, kYesterday, "t0", 6900);
    older.MarginRateByMoney = 0.1;
    CThostFtdcInvestorPositionDetailField stray = Detail('0', 1, 1, kDay, "tx", 1);
    WriteRaw(stray.InstrumentID, "zz9999");
    // The stray detail's instrument is not in the store, and rebuild drops it.
    SetDetails({Detail('0', 1, 3500, kDay, "t1", 3500), stray,
                Detail('0', 1, 3600, kDay, "t2", 3600), older});
    RebuildPositions(store);

    EXPECT_EQ(Details().size(), 3u);  // the unknown instrument's detail is gone
    auto lines = store.Positions();
    ASSERT_EQ(lines.size(), 1u);
    const TPositionRec& l = lines[0];
    EXPECT_EQ(l.Volume, 4);
    EXPECT_EQ(l.TVol, 2);
    EXPECT_EQ(l.YVol, 2);
    // By date the older lots count at 3450, 2 x 10 x 3450 = 69000; by trade they count at their
    // open 3400, 68000.
    EXPECT_DOUBLE_EQ(l.AvgPrice, (35000 + 36000 + 69000) / 40.0);  // older at 3450
    EXPECT_DOUBLE_EQ(l.AvgbyTrade, (35000 + 36000 + 68000) / 40.0);
    // By trade, the older lots' margin is worked out again from the open price, 2 x 10 x 3400 x
    // 0.1 = 6800, while UseMargin keeps their stored 6900.
    EXPECT_DOUBLE_EQ(l.MarginByTrade, 3500 + 3600 + 2 * 10 * 3400 * 0.1);
    EXPECT_DOUBLE_EQ(l.UseMargin, 3500 + 3600 + 6900);
    // By date: today's lots 200 - 800, older (3520 - 3450) x 20.
    EXPECT_DOUBLE_EQ(l.Profit, 800);
    // By trade the older lots give (3520 - 3400) x 20 = 2400 in place of the date figure of 1400.
    EXPECT_DOUBLE_EQ(l.ProfitByTrade, 200 - 800 + 2400);
    auto acc = Account();
    EXPECT_DOUBLE_EQ(acc.PositionProfit, 800);
    // Unlike ApplyTrade, rebuild adds the position profit to the balance: 100000 + 800.
    EXPECT_DOUBLE_EQ(acc.Balance, 100800);
    EXPECT_DOUBLE_EQ(acc.CurrMargin, 14000);
    EXPECT_DOUBLE_EQ(acc.Available, 100800 - 14000);

    // A second rebuild at the same prices changes nothing.
    RebuildPositions(store);
    EXPECT_DOUBLE_EQ(Account().Balance, 100800);
}

TEST_F(PositionCalcTest, UnchangedPricesLeaveFundsUntouched) {
    SetDetails(
        {Detail('0', 1, 3500, kDay, "t1", 3500), Detail('1', 2, 3400, kYesterday, "t0", 6800)});
    SetLast(3520);
    RebuildPositions(store);
    const auto before = Account();
    // UpdateAllProfits with true returns the account's position profit, and UpdateInstrumentProfit
    // returns 0 when the price has not moved; the next test shows -1 when it has.
    EXPECT_DOUBLE_EQ(UpdateAllProfits(store, true), before.PositionProfit);
    EXPECT_EQ(UpdateInstrumentProfit(store, 0), 0);
    const auto after = Account();
    EXPECT_EQ(after.Balance, before.Balance);
    EXPECT_EQ(after.Available, before.Available);
}

TEST_F(PositionCalcTest, MovedPriceRefreshesFundsByBrokerRules) {
    struct Case {
        char algorithm, availIncludeClose;
        double last;
        double closeProfit;
        double availableAdjust;  // beyond Balance - frozen - CurrMargin + Credit
    } cases[] = {
        {'1', '1', 3530, 500, 0},
        {'1', '2', 3530, 500, -500},  // close profit not available
        {'2', '1', 3530, 0, -300},    // positive position profit not available
        {'2', '1', 3470, 0, 0},
        {'3', '1', 3470, 0, 300},  // negative position profit not charged
    };
    for (const Case& c : cases) {
        // Each round first rebuilds at 3500 so the position profit starts at 0, then moves the
        // price.
        SetDetails({Detail('0', 1, 3500, kDay, "t1", 3500)});
        SetLast(3500);
        SetBroker('0', c.algorithm, c.availIncludeClose);
        auto acc = Account();
        acc.Balance = 100000;
        acc.PositionProfit = 0;
        acc.CloseProfit = c.closeProfit;
        acc.Credit = 1000;
        acc.FrozenCash = 10;
        store.SetTradingAccount(acc);
        RebuildPositions(store);
        SetLast(c.last);
        EXPECT_EQ(UpdateInstrumentProfit(store, 0), -1);
        const auto got = Account();
        // A move of 30 is 300 on one lot: the first case gives 100000 + 300 - 10 - 3500 + 1000 =
        // 97790.
        const double total = (c.last - 3500) * 10;
        EXPECT_DOUBLE_EQ(got.PositionProfit, total);
        EXPECT_DOUBLE_EQ(got.Balance, 100000 + total);
        EXPECT_DOUBLE_EQ(got.Available, 100000 + total - 10 - 3500 + 1000 + c.availableAdjust)
            << c.algorithm << c.availIncludeClose << " " << c.last;
    }
}

TEST_F(PositionCalcTest, MarkingWithoutAPriceZeroesTheProfits) {
    SetDetails({Detail('0', 1, 3500, kDay, "t1", 3500)});
    SetLast(3520);
    RebuildPositions(store);
    SetLast(0);
    // With no price, the details' profits are zeroed and 0 is returned.
    EXPECT_DOUBLE_EQ(UpdateAllProfits(store, false), 0);
    EXPECT_DOUBLE_EQ(Details()[0].PositionProfitByDate, 0);
    EXPECT_DOUBLE_EQ(Account().PositionProfit, 200);  // without bAccount funds stay
}

TEST_F(PositionCalcTest, UnknownInstrumentOrMissingRates) {
    CThostFtdcTradeField stray = Trade('0', '0', 1, 3500);
    WriteRaw(stray.InstrumentID, "zz9999");
    // -1 for an instrument the store lacks, with nothing booked.
    EXPECT_EQ(ApplyTrade(store, stray), -1);
    EXPECT_TRUE(Details().empty());
    EXPECT_DOUBLE_EQ(Account().Balance, 100000);

    store.AddOrUpdateInstrument(test::Instrument("ag2412", "ag"));
    CThostFtdcTradeField unrated = Trade('0', '0', 1, 5000);
    WriteRaw(unrated.InstrumentID, "ag2412");
    // -2 when the instrument has no rates, yet the detail is still added.
    EXPECT_EQ(ApplyTrade(store, unrated), -2);
    EXPECT_EQ(Details().size(), 1u);  // applied all the same, at zero margin
    EXPECT_DOUBLE_EQ(Details()[0].Margin, 0);
}

TEST_F(PositionCalcTest, ForeignServerConvertsProfitsByTheLotsCurrency) {
    store.SetServerIndex(kServerForeign);
    CThostFtdcExchangeRateField hkd{};
    WriteRaw(hkd.FromCurrencyID, "HKD");
    hkd.ExchangeRate = 0.125;
    store.AddExchangeRate(hkd);
    SetLast(3510);
    CThostFtdcTradeField open = Trade('0', '0', 2, 3500);
    WriteRaw(open.InvestUnitID, "HKD");
    ApplyTrade(store, open);
    // The trade's InvestUnitID names the lot's currency. Profit by trade stays in HKD, while
    // profit by date is converted: 200 x 0.125 = 25.
    EXPECT_DOUBLE_EQ(Details()[0].PositionProfitByTrade, 200);
    EXPECT_DOUBLE_EQ(Details()[0].PositionProfitByDate, 25);
    EXPECT_EQ(Raw(store.Positions()[0].Currency), "HKD");
    // Margin and commission are charged in HKD and booked in USD, each to
    // the cent: 7000 HKD of margin, 7.00 HKD of commission is 0.875 USD,
    // a half cent that goes to the even cent.
    EXPECT_DOUBLE_EQ(Details()[0].Margin, 875);
    EXPECT_DOUBLE_EQ(Account().CurrMargin, 875);
    EXPECT_DOUBLE_EQ(Account().Commission, 0.88);

    ApplyTrade(store, Trade('1', '1', 2, 3540));
    // Closing 2 lots at 3540 gives (3540 - 3500) x 20 = 800 HKD, converted at 0.125.
    EXPECT_DOUBLE_EQ(Account().CloseProfit, 800 * 0.125);
    EXPECT_DOUBLE_EQ(Account().Commission, 0.88 + 0.88);  // 7.08 HKD: 0.885 to 0.88
    EXPECT_DOUBLE_EQ(Account().CurrMargin, 0);
    EXPECT_TRUE(Details().empty());
}

// The foreign service counts profit from the open price, never from a
// settlement: an older lot closed in part books per lot what one closed whole
// books.
TEST_F(PositionCalcTest, ForeignClosesOfOlderLotsCountFromTheOpenPrice) {
    store.SetServerIndex(kServerForeign);
    // Details are reset each round and only the change in CloseProfit is compared, since it
    // accumulates. 1 lot books 1400 and 2 lots 2800, not (3540 - 3450) x 10 = 900 per lot from the
    // settlement.
    for (int32_t closed : {1, 2}) {
        SetDetails({Detail('0', 2, 3400, kYesterday, "t1", 6800)});  // settled at 3450
        const double before = Account().CloseProfit;
        ApplyTrade(store, Trade('1', '1', closed, 3540));
        EXPECT_DOUBLE_EQ(Account().CloseProfit - before, (3540 - 3400) * 10 * closed)
            << closed << " of 2 lots";
    }
}

TEST_F(PositionCalcTest, PositionFromQueryMakesALine) {
    CThostFtdcInvestorPositionField q{};
    WriteRaw(q.InstrumentID, "rb2410");
    WriteRaw(q.BrokerID, "LXSim");
    q.PosiDirection = '2';
    q.HedgeFlag = '1';
    q.PositionDate = '2';
    q.YdPosition = 2;
    q.Position = 5;
    q.TodayPosition = 3;
    q.PositionCost = 175000;
    q.Commission = 12.5;
    q.FrozenCommission = 1.5;
    q.PositionProfit = 300;
    // PosiDirection '2' maps to a long ('0'); the average is PositionCost over position times
    // multiplier, 175000 / (5 x 10) = 3500.
    TPositionRec line = PositionFromQuery(store, q);
    EXPECT_EQ(line.Direct, '0');
    EXPECT_EQ(line.YVol, 2);
    EXPECT_EQ(line.TVol, 3);
    EXPECT_DOUBLE_EQ(line.AvgPrice, 3500);
    EXPECT_DOUBLE_EQ(line.Fare, 12.5);
    EXPECT_DOUBLE_EQ(line.FrozenFare, 1.5);
    EXPECT_DOUBLE_EQ(line.Profit, 300);

    q.PosiDirection = '3';
    q.Position = 0;
    EXPECT_EQ(PositionFromQuery(store, q).Direct, '1');
    // A zero position and, below, an unknown instrument both give an average of 0.
    EXPECT_DOUBLE_EQ(PositionFromQuery(store, q).AvgPrice, 0);
    WriteRaw(q.InstrumentID, "zz9999");
    q.Position = 5;
    EXPECT_DOUBLE_EQ(PositionFromQuery(store, q).AvgPrice, 0);
    // Each of the four calls also appends a line to the store.
    EXPECT_EQ(store.Positions().size(), 4u);
}

TEST_F(PositionCalcTest, DetailsSortNewestFirst) {
    SetDetails({Detail('0', 1, 1, kYesterday, "  10", 0), Detail('0', 1, 1, kDay, "   9", 0),
                Detail('0', 1, 1, kDay, "  11", 0)});
    // Newest first puts today before yesterday, then the larger trade ID first; the IDs are padded
    // on the left, so "  11" comes before "   9".
    SortPositionDetails(store);
    auto d = Details();
    EXPECT_EQ(Raw(d[0].TradeID), "  11");
    EXPECT_EQ(Raw(d[1].TradeID), "   9");
    EXPECT_EQ(Raw(d[2].TradeID), "  10");
}

}  // namespace
}  // namespace cl::state
