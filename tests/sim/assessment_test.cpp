// The assessment figures over scripted days whose answers were worked out by
// hand (money in cents; the working is in the comments of each case).
#include "sim/assessment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace cl::sim {
namespace {

HistoryTrade Open(const char* id, char direction, double price, int32_t volume,
                  double pointValue = 10, int64_t commission = 0) {
    return HistoryTrade{id, direction, true, price, volume, commission, pointValue};
}
HistoryTrade Close(const char* id, char direction, double price, int32_t volume,
                   double pointValue = 10, int64_t commission = 0) {
    return HistoryTrade{id, direction, false, price, volume, commission, pointValue};
}

// A settled day; the realized and marked profit are the subject of the
// statement, not of the figures, which read only the balances.
DailyRow Day(int32_t day, int64_t start, int64_t end, std::vector<HistoryTrade> trades = {},
             int64_t commission = 0, int64_t marginPeak = 0) {
    DailyRow d;
    d.day = day;
    d.settled = true;
    d.startBalance = start;
    d.endBalance = end;
    d.commission = commission;
    d.marginPeak = marginPeak;
    d.trades = std::move(trades);
    return d;
}

// Ten trading days, Monday 30 November to Friday 11 December 2026, a position
// held before the history began and marked every day (yuan):
// 1,000,000 -> 1,004,000, 1,010,000 (peak, Tue 1 Dec), 1,006,000, 1,001,000,
// 998,000 | 995,000, 992,000, 990,000, 985,000 (trough, Thu 10 Dec), 990,000.
std::vector<DailyRow> TwoWeeks() {
    const int32_t days[] = {20261130, 20261201, 20261202, 20261203, 20261204,
                            20261207, 20261208, 20261209, 20261210, 20261211};
    const int64_t yuan[] = {1'004'000, 1'010'000, 1'006'000, 1'001'000, 998'000,
                            995'000,   992'000,   990'000,   985'000,   990'000};
    std::vector<DailyRow> rows;
    int64_t start = 100'000'000;
    for (size_t i = 0; i < 10; ++i) {
        rows.push_back(Day(days[i], start, yuan[i] * 100));
        start = yuan[i] * 100;
    }
    return rows;
}

struct Expected {
    int32_t from = 0, to = 0, days = 0;
    int64_t startBalance = 0, endBalance = 0, netProfit = 0;
    std::optional<double> returnRate = std::nullopt;
    int64_t maxDrawdown = 0;
    std::optional<double> maxDrawdownRate = std::nullopt;
    int32_t peakDay = 0, troughDay = 0;
    bool checkRisk = false;  // volatility and risk-adjusted return worked out
    std::optional<double> volatility = std::nullopt, riskAdjusted = std::nullopt;
    int32_t roundTrips = 0, wins = 0, losses = 0;
    std::optional<double> winRate = std::nullopt, profitFactor = std::nullopt,
                          averageWin = std::nullopt, averageLoss = std::nullopt;
    std::optional<int64_t> largestLoss = std::nullopt;
    int64_t commission = 0;
    std::optional<double> commissionShare = std::nullopt;
    int64_t marginPeak = 0;
    int32_t marginPeakDay = 0;
};

// Hand-worked figures carry six or seven significant digits.
void ExpectNear(const std::optional<double>& got, const std::optional<double>& want,
                const std::string& what) {
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (want) {
        EXPECT_NEAR(*got, *want, std::fabs(*want) * 1e-5 + 1e-12) << what;
    }
}

TEST(AssessmentTest, HandWorkedCases) {
    const struct {
        const char* name;
        std::vector<DailyRow> rows;
        int32_t from, to;
        Expected e;
    } cases[] = {
        // Bought 1 at 3000 and sold it at 2990 (10 a point): -100.00 realized,
        // 3.00 commission each way: 1,000,000.00 - 106.00 = 999,894.00.
        // Return -106 / 1,000,000 = -0.000106; drawdown 106.00 from the
        // account's opening; one round trip, lost 100.00 before commission;
        // no winner, so no average win and no commission share; one day has
        // no spread of returns.
        {"a losing day",
         {Day(20261201, 100'000'000, 99'989'400,
              {Open("rb2505", '0', 3000, 1, 10, 300), Close("rb2505", '1', 2990, 1, 10, 300)}, 600,
              300'000)},
         0,
         0,
         {.from = 20261201,
          .to = 20261201,
          .days = 1,
          .startBalance = 100'000'000,
          .endBalance = 99'989'400,
          .netProfit = -10'600,
          .returnRate = -0.000106,
          .maxDrawdown = 10'600,
          .maxDrawdownRate = 0.000106,
          .peakDay = 0,
          .troughDay = 20261201,
          .checkRisk = true,
          .roundTrips = 1,
          .losses = 1,
          .winRate = 0.0,
          .profitFactor = 0.0,
          .averageLoss = 10'000,
          .largestLoss = -10'000,
          .commission = 600,
          .marginPeak = 300'000,
          .marginPeakDay = 20261201}},
        // +500.00 on the first day (bought 3000, sold 3050), nothing the
        // next. Returns 0.0005 and 0: mean 0.00025, deviations +-0.00025,
        // sample variance 2 x 0.00025^2 / 1, standard deviation
        // 0.00025 x sqrt 2 = 0.000353553; risk-adjusted
        // 0.00025 / 0.000353553 x sqrt 250 = sqrt 125 = 11.180340.
        // No loser: no profit factor; commission 0 is 0 % of 500.00.
        {"a day without trades",
         {Day(20261201, 100'000'000, 100'050'000,
              {Open("rb2505", '0', 3000, 1), Close("rb2505", '1', 3050, 1)}),
          Day(20261202, 100'050'000, 100'050'000)},
         0,
         0,
         {.from = 20261201,
          .to = 20261202,
          .days = 2,
          .startBalance = 100'000'000,
          .endBalance = 100'050'000,
          .netProfit = 50'000,
          .returnRate = 0.0005,
          .maxDrawdownRate = 0.0,
          .checkRisk = true,
          .volatility = 0.000353553,
          .riskAdjusted = 11.180340,
          .roundTrips = 1,
          .wins = 1,
          .winRate = 1.0,
          .averageWin = 50'000,
          .commissionShare = 0.0}},
        // Bought 2 at 3000, settled 3010 (+200.00 marked), 2990 (-400.00),
        // sold both at 3005 (+300.00 from the last settlement): balances
        // 1,000,200, 999,800, 1,000,100; net +100.00 = (3005 - 3000) x 2 x 10.
        // Drawdown 400.00 from day 1's close to day 2's, 400 / 1,000,200 =
        // 0.000399920. One round trip (one open, one close) of 2 lots, +100.00.
        // Returns 0.0002, -400/1,000,200 = -0.000399920,
        // 300/999,800 = 0.000300060; mean 0.0000333800; deviations
        // 0.000166620, -0.000433300, 0.000266680; squares sum 2.866293e-7,
        // / 2 = 1.433147e-7, standard deviation 0.000378569;
        // 0.0000333800 / 0.000378569 x 15.811388 = 1.394155. No commission:
        // 0 % of the gross profit.
        {"a position held across days, marked to each settlement",
         {Day(20261201, 100'000'000, 100'020'000, {Open("rb2505", '0', 3000, 2)}),
          Day(20261202, 100'020'000, 99'980'000),
          Day(20261203, 99'980'000, 100'010'000, {Close("rb2505", '1', 3005, 2)})},
         0,
         0,
         {.from = 20261201,
          .to = 20261203,
          .days = 3,
          .startBalance = 100'000'000,
          .endBalance = 100'010'000,
          .netProfit = 10'000,
          .returnRate = 0.0001,
          .maxDrawdown = 40'000,
          .maxDrawdownRate = 0.000399920,
          .peakDay = 20261201,
          .troughDay = 20261202,
          .checkRisk = true,
          .volatility = 0.000378569,
          .riskAdjusted = 1.394155,
          .roundTrips = 1,
          .wins = 1,
          .winRate = 1.0,
          .averageWin = 10'000,
          .commissionShare = 0.0}},
        // Peak 1,010,000 on Tue 1 Dec, trough 985,000 on Thu 10 Dec, across
        // the weekend: 25,000.00, 25,000 / 1,010,000 = 0.0247525. Net
        // 990,000 - 1,000,000 = -10,000.00, -1 %.
        {"a drawdown spanning two weeks",
         TwoWeeks(),
         0,
         0,
         {.from = 20261130,
          .to = 20261211,
          .days = 10,
          .startBalance = 100'000'000,
          .endBalance = 99'000'000,
          .netProfit = -1'000'000,
          .returnRate = -0.01,
          .maxDrawdown = 2'500'000,
          .maxDrawdownRate = 0.0247525,
          .peakDay = 20261201,
          .troughDay = 20261210}},
        // From Wed 2 Dec the range opens at the peak (the close of 1 Dec):
        // same drawdown, its peak named by the day before the range; net
        // 990,000 - 1,010,000 = -20,000.00, -20,000 / 1,010,000.
        {"the same two weeks from the day after the peak",
         TwoWeeks(),
         20261202,
         20261211,
         {.from = 20261202,
          .to = 20261211,
          .days = 8,
          .startBalance = 101'000'000,
          .endBalance = 99'000'000,
          .netProfit = -2'000'000,
          .returnRate = -0.0198020,
          .maxDrawdown = 2'500'000,
          .maxDrawdownRate = 0.0247525,
          .peakDay = 20261201,
          .troughDay = 20261210}},
        // First in, first out per instrument and direction. rb: bought 1 at
        // 3000 and 2 at 3100; sold 2 at 3200 -> +200.00 (the 3000 lot) and
        // +100.00 (one 3100 lot); sold 1 at 3050 -> -50.00 (the other 3100
        // lot). IF (300 a point): sold 1 at 4000, bought back at 4010:
        // -3,000.00. A close of cu that no open in the history explains makes
        // no round trip. 4 round trips, 2 won: gross profit 3,000.00, gross
        // loss 3,500.00, factor 3000/3500 = 0.857143, average win 1,500.00,
        // loss 1,750.00, largest loss -3,000.00; commission 10.00 is
        // 10 / 3,000 = 0.00333333 of the gross profit. Balances stay put: the
        // round trips are the subject here.
        {"round trips matched first in, first out",
         {Day(20261201, 100'000'000, 100'000'000,
              {Open("rb2505", '0', 3000, 1), Open("rb2505", '0', 3100, 2),
               Open("IF2412", '1', 4000, 1, 300)},
              400, 12'000'000),
          Day(20261202, 100'000'000, 100'000'000,
              {Close("rb2505", '1', 3200, 2), Close("IF2412", '0', 4010, 1, 300)}, 400),
          Day(20261203, 100'000'000, 100'000'000,
              {Close("rb2505", '1', 3050, 1), Close("cu2501", '1', 70000, 1, 5)}, 200)},
         0,
         0,
         {.from = 20261201,
          .to = 20261203,
          .days = 3,
          .startBalance = 100'000'000,
          .endBalance = 100'000'000,
          .returnRate = 0.0,
          .maxDrawdownRate = 0.0,
          .roundTrips = 4,
          .wins = 2,
          .losses = 2,
          .winRate = 0.5,
          .profitFactor = 0.857143,
          .averageWin = 150'000,
          .averageLoss = 175'000,
          .largestLoss = -300'000,
          .commission = 1'000,
          .commissionShare = 0.00333333,
          .marginPeak = 12'000'000,
          .marginPeakDay = 20261201}},
        // The last day alone: only the -50.00 round trip closes in it, its
        // lot opened on 1 Dec, before the range.
        {"a range that starts after the opens",
         {Day(20261201, 100'000'000, 100'000'000,
              {Open("rb2505", '0', 3000, 1), Open("rb2505", '0', 3100, 2)}),
          Day(20261202, 100'000'000, 100'000'000, {Close("rb2505", '1', 3200, 2)}),
          Day(20261203, 100'000'000, 100'000'000, {Close("rb2505", '1', 3050, 1)})},
         20261203,
         0,
         {.from = 20261203,
          .to = 20261203,
          .days = 1,
          .startBalance = 100'000'000,
          .endBalance = 100'000'000,
          .returnRate = 0.0,
          .maxDrawdownRate = 0.0,
          .roundTrips = 1,
          .losses = 1,
          .winRate = 0.0,
          .profitFactor = 0.0,
          .averageLoss = 50'000,
          .largestLoss = -50'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AssessmentFigures f = Assess(c.rows, c.from, c.to);
        const Expected& e = c.e;
        EXPECT_EQ(f.fromDay, e.from);
        EXPECT_EQ(f.toDay, e.to);
        EXPECT_EQ(f.days, e.days);
        EXPECT_EQ(f.startBalance, e.startBalance);
        EXPECT_EQ(f.endBalance, e.endBalance);
        EXPECT_EQ(f.netProfit, e.netProfit);
        ExpectNear(f.returnRate, e.returnRate, "return");
        EXPECT_EQ(f.maxDrawdown, e.maxDrawdown);
        ExpectNear(f.maxDrawdownRate, e.maxDrawdownRate, "drawdown rate");
        EXPECT_EQ(f.drawdownPeakDay, e.peakDay);
        EXPECT_EQ(f.drawdownTroughDay, e.troughDay);
        if (e.checkRisk) {
            ExpectNear(f.volatility, e.volatility, "volatility");
            ExpectNear(f.riskAdjusted, e.riskAdjusted, "risk-adjusted return");
        }
        EXPECT_EQ(f.roundTrips, e.roundTrips);
        EXPECT_EQ(f.wins, e.wins);
        EXPECT_EQ(f.losses, e.losses);
        ExpectNear(f.winRate, e.winRate, "win rate");
        ExpectNear(f.profitFactor, e.profitFactor, "profit factor");
        ExpectNear(f.averageWin, e.averageWin, "average win");
        ExpectNear(f.averageLoss, e.averageLoss, "average loss");
        EXPECT_EQ(f.largestLoss, e.largestLoss);
        EXPECT_EQ(f.commission, e.commission);
        ExpectNear(f.commissionShare, e.commissionShare, "commission share");
        EXPECT_EQ(f.marginPeak, e.marginPeak);
        EXPECT_EQ(f.marginPeakDay, e.marginPeakDay);
    }
}

// Money paid in is neither profit nor a recovery from a drawdown.
TEST(AssessmentTest, DepositsAreNotProfit) {
    std::vector<DailyRow> rows = {Day(20261201, 100'000'000, 99'000'000),
                                  Day(20261202, 99'000'000, 149'000'000)};
    rows[1].deposit = 50'000'000;
    const AssessmentFigures f = Assess(rows);
    EXPECT_EQ(f.netDeposit, 50'000'000);
    EXPECT_EQ(f.netProfit, -1'000'000);
    EXPECT_EQ(f.maxDrawdown, 1'000'000);
    EXPECT_EQ(f.drawdownTroughDay, 20261201);
}

// Each close below the highest before it (the two weeks above): nothing up to
// the peak of 1 Dec, then 4,000, 9,000, 12,000, 15,000, 18,000, 20,000,
// 25,000 (25,000 / 1,010,000 = 0.0247525) and 20,000 again.
TEST(AssessmentTest, DrawdownOfEachDay) {
    const std::vector<DayDrawdown> dd = Drawdowns(TwoWeeks());
    const int64_t yuan[] = {0, 0, 4'000, 9'000, 12'000, 15'000, 18'000, 20'000, 25'000, 20'000};
    ASSERT_EQ(dd.size(), std::size(yuan));
    for (size_t i = 0; i < dd.size(); ++i) EXPECT_EQ(dd[i].money, yuan[i] * 100) << dd[i].day;
    EXPECT_EQ(dd[8].day, 20261210);
    EXPECT_NEAR(dd[8].rate, 0.0247525, 1e-7);
    EXPECT_EQ(dd[0].rate, 0.0);
    // A range starts from its own opening: from 3 Dec the first close is
    // 5,000 below the 1,006,000 it opened with.
    const std::vector<DayDrawdown> later = Drawdowns(TwoWeeks(), 20261203, 20261204);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].money, 500'000);
    EXPECT_EQ(later[1].money, 800'000);
}

TEST(AssessmentTest, EmptyRangeHasNoFigures) {
    const AssessmentFigures f = Assess(TwoWeeks(), 20270101, 20270131);
    EXPECT_EQ(f.days, 0);
    EXPECT_FALSE(f.returnRate);
    EXPECT_FALSE(f.winRate);
    EXPECT_EQ(Assess({}).days, 0);
}

}  // namespace
}  // namespace cl::sim
