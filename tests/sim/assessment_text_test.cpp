// The assessment as text: the statement's section (sent in GBK like the rest
// of the statement) and the command line's report.
#include "sim/assessment_text.h"

#include <gtest/gtest.h>

#include <sstream>

#include "net/ctp_text.h"
#include "sim/cli.h"
#include "sim/sim_store.h"
#include "sim_fixture.h"

namespace cl::sim {
namespace {

// Two days of rb (10 a point): bought 1 at 3000 and sold it at 2990 with 3.00
// commission each way (-106.00), then bought 1 at 3000 and sold it at 3050
// (+500.00, no commission).
std::vector<DailyRow> TwoDays() {
    // First day, settled: realized -100.00 (closeProfit -10'000 cents) plus 600 cents of
    // commission takes the balance from 1,000,000.00 to 999,894.00, matching the 106.00 drawdown
    // in the expected section.
    DailyRow a;
    a.day = 20261201;
    a.settled = true;
    a.startBalance = 100'000'000;
    a.endBalance = 99'989'400;
    a.closeProfit = -10'000;
    a.commission = 600;
    a.marginPeak = 240'000;
    // Trade fields run instrument, direction, open flag, price, volume, commission in cents, point
    // value; 300 cents is the 3.00 charged on each side.
    a.trades = {{"rb2505", '0', true, 3000, 1, 300, 10}, {"rb2505", '1', false, 2990, 1, 300, 10}};
    // Second day is left unsettled, which the report flags with an asterisk and "Not settled"; its
    // margin peak only equals the first day's, so over both days the peak stays on 20261201.
    DailyRow b;
    b.day = 20261202;
    b.startBalance = 99'989'400;
    b.endBalance = 100'039'400;
    b.closeProfit = 50'000;
    b.marginPeak = 240'000;
    b.trades = {{"rb2505", '0', true, 3000, 1, 0, 10}, {"rb2505", '1', false, 3050, 1, 0, 10}};
    return {a, b};
}

// -5 must keep its sign although the whole part is zero, and INT64_MIN checks that the most
// negative value still prints every digit with two decimals.
TEST(AssessmentTextTest, MoneyIsExactCents) {
    const struct {
        int64_t cents;
        const char* text;
    } cases[] = {{0, "0.00"},
                 {5, "0.05"},
                 {-5, "-0.05"},
                 {-10'600, "-106.00"},
                 {100'039'400, "1000394.00"},
                 {INT64_MIN, "-92233720368547758.08"}};
    for (const auto& c : cases) EXPECT_EQ(CentsText(c.cents), c.text);
}

// Net +394.00 on 1,000,000.00 (0.04 %); drawdown 106.00 (0.01 %) from the
// opening to the close of 1 Dec; returns -0.000106 and 500/999,894 =
// 0.00050005: mean 0.00019703, deviations +-0.00030303, standard deviation
// 0.00030303 x sqrt 2 = 0.00042854 (0.04 %), risk-adjusted
// 0.00019703 / 0.00042854 x 15.811388 = 7.27; two round trips, one won:
// factor 500/100 = 5.00, commission 6.00 of 500.00 gross = 1.20 %; the peak
// margin is the first day's, the second only equals it.
TEST(AssessmentTextTest, StatementSection) {
    // Without a range, Assess takes every row, so both days count.
    const std::string text = AssessmentSection(Assess(TwoDays()));
    // Labels padded to 40 columns, a Chinese character counting two.
    const char* expected =
        "\n"
        "                                   考核统计 Assessment\n"
        "------------------------------------------------------------------------------------------"
        "------\n"
        "起始日 From:                            20261201\n"
        "截止日 To:                              20261202\n"
        "交易日数 Trading days:                  2\n"
        "期初权益 Start balance:                 1000000.00\n"
        "期末权益 End balance:                   1000394.00\n"
        "净出入金 Net deposit:                   0.00\n"
        "净利润 Net profit:                      394.00\n"
        "收益率 Return:                          0.04%\n"
        "最大回撤 Max drawdown:                  106.00 (0.01%, 开户 → 20261201)\n"
        "日收益波动率 Daily volatility:          0.04%\n"
        "风险调整收益 Risk-adjusted return:      7.27\n"
        "交易回合 Round trips:                   2\n"
        "胜率 Win rate:                          50.00%\n"
        "利润因子 Profit factor:                 5.00\n"
        "平均盈利 Average win:                   500.00\n"
        "平均亏损 Average loss:                  100.00\n"
        "最大单笔亏损 Largest loss:              -100.00\n"
        "手续费 Commission:                      6.00\n"
        "手续费占毛利 Commission / gross profit: 1.20%\n"
        "保证金峰值 Peak margin:                 2400.00 (20261201)\n"
        "------------------------------------------------------------------------------------------"
        "------\n";
    // The comparison is exact, so any change to label padding, rounding of percentages or the
    // dashed rules shows up here.
    EXPECT_EQ(text, expected);
    // The statement goes out in GBK: every character of the section has one.
    EXPECT_EQ(net::GbkToUtf8(net::Utf8ToGbk(text)), text);
}

// Saves an account and both days to a temporary database, then drives the report through the same
// command-line parsing a user would.
TEST(AssessmentTextTest, ReportCommand) {
    test::TempDb db;
    {
        // The store lives only in this block, so it is destroyed before the command opens the same
        // database file.
        SimStore store(db.Path());
        StoredAccount a;
        a.user = "tia";
        a.name = "tia";
        a.password = HashPassword("pw", 1000);
        ASSERT_TRUE(store.InsertAccount(0, a));
        for (const DailyRow& d : TwoDays()) store.SaveDailyRow(0, "tia", d);
    }
    // Appends the database option, returns -1 with the parse error as output when parsing refuses,
    // otherwise the command's return code with its stdout and stderr joined.
    auto run = [&](std::vector<std::string> args, std::string& out) {
        args.push_back("--db");
        args.push_back(db.Path());
        CliOptions o;
        std::string error;
        if (!ParseCommandLine(args, o, error)) {
            out = error;
            return -1;
        }
        std::ostringstream so, se;
        const int rc = RunAccountCommand(o, so, se);
        out = so.str() + se.str();
        return rc;
    };
    std::string text;
    // Over the whole history net profit is 394.00; the plain-text report pads its labels without a
    // colon.
    ASSERT_EQ(run({"report", "tia"}, text), 0);
    EXPECT_NE(text.find("净利润 Net profit                       394.00"), std::string::npos)
        << text;
    EXPECT_NE(text.find("20261202* "), std::string::npos) << text;  // the day not settled
    EXPECT_NE(text.find("Not settled"), std::string::npos);

    // From 20261202 only the second day counts: start 999,894.00, net 500.00, return 500/999,894 =
    // 0.0500 %. With no loser, profit factor, average loss and largest loss are empty; with one
    // day and no drawdown, volatility, risk-adjusted return and the drawdown days are empty too. A
    // blank line ends the figures table.
    ASSERT_EQ(run({"report", "tia", "--from", "20261202", "--csv"}, text), 0);
    EXPECT_EQ(text.substr(0, text.find("\n\n")),
              "figure,value\nfrom,20261202\nto,20261202\ndays,1\nstart_balance,999894.00\n"
              "end_balance,1000394.00\nnet_deposit,0.00\nnet_profit,500.00\nreturn,0.0500\n"
              "max_drawdown,0.00\nmax_drawdown_pct,0.0000\ndrawdown_peak_day,\n"
              "drawdown_trough_day,\ndaily_volatility_pct,\nrisk_adjusted_return,\nround_trips,1\n"
              "win_rate_pct,100.0000\nprofit_factor,\naverage_win,500.00\naverage_loss,\n"
              "largest_loss,\ncommission,0.00\ncommission_share_pct,0.0000\nmargin_peak,2400.00\n"
              "margin_peak_day,20261202");
    // The day table follows: settled 0, the whole 500.00 as close profit, and a count of 2 trades.
    EXPECT_NE(text.find("\nday,settled,start_balance,end_balance,profit,close_profit,"
                        "position_profit,commission,margin_peak,trades\n"
                        "20261202,0,999894.00,1000394.00,500.00,500.00,0.00,0.00,2400.00,2\n"),
              std::string::npos)
        << text;

    // A range ending before every row prints the empty-history message and still returns 0.
    ASSERT_EQ(run({"report", "tia", "--to", "20261130"}, text), 0);
    EXPECT_NE(text.find("无历史记录"), std::string::npos);
    // An unknown user returns 1, distinct from the -1 the lambda gives for refused arguments.
    EXPECT_EQ(run({"report", "nobody"}, text), 1);
    EXPECT_NE(text.find("no domestic account nobody"), std::string::npos) << text;
    // Wrong argument counts, a dashed date, the impossible 30 February and an inverted range are
    // each refused while parsing.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"report"}, "report takes one argument"},
        {{"report", "tia", "zoe"}, "report takes one argument"},
        {{"report", "tia", "--from", "2026-12-01"}, "--from needs a trading day"},
        {{"report", "tia", "--to", "20260230"}, "--to needs a trading day"},
        {{"report", "tia", "--from", "20261202", "--to", "20261201"}, "--from is after --to"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(run(r.args, text), -1);
        EXPECT_NE(text.find(r.error), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace cl::sim
