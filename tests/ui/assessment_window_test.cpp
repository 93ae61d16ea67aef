// The assessment window: the curve, the drawdown beneath it and the figures
// from an answer (rendered offscreen and saved as a PNG to look at), then
// the whole path from the main window's menu to the simulated service.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>

#include <cfloat>
#include <cmath>

#include "chart/draw_base.h"
#include "client_fixture.h"
#include "net/ctp_text.h"
#include "ui/assessment_window.h"
#include "ui/main_window.h"

namespace cl::ui::test {
namespace {

// Three weeks of a trainee (yuan): up to a peak on 2 Dec, down for two weeks
// to 15 Dec, half way back by the 18th; today not settled yet.
state::TAssessment ThreeWeeks() {
    const int32_t days[] = {20261130, 20261201, 20261202, 20261203, 20261204,
                            20261207, 20261208, 20261209, 20261210, 20261211,
                            20261214, 20261215, 20261216, 20261217, 20261218};
    const double close[] = {1'003'500, 1'006'000, 1'012'400, 1'009'800, 1'004'100,
                            1'001'900, 997'200,   999'300,   993'000,   991'400,
                            989'900,   986'400,   992'100,   998'700,   1'001'200};
    state::TAssessment a;
    double pre = 1'000'000, peak = pre;
    for (size_t i = 0; i < std::size(days); ++i) {
        CThostFtdcAssessmentDayField d{};
        net::WriteRaw(d.TradingDay, std::to_string(days[i]));
        d.Settled = i + 1 < std::size(days) ? '1' : '0';
        d.PreBalance = pre;
        d.Balance = close[i];
        d.Commission = 42;
        d.MarginPeak = 60'000 + 1'000 * double(i);
        d.TradeCount = 4;
        peak = std::max(peak, close[i]);
        d.Drawdown = peak - close[i];
        d.DrawdownRate = d.Drawdown / peak;
        a.Days.push_back(d);
        pre = close[i];
    }
    CThostFtdcAssessmentField& f = a.Figures;
    net::WriteRaw(f.FromDay, "20261130");
    net::WriteRaw(f.ToDay, "20261218");
    f.Days = 15;
    f.DrawdownPeakDay = 20261202;
    f.DrawdownTroughDay = 20261215;
    f.RoundTrips = 30;
    f.Wins = 13;
    f.Losses = 17;
    f.MarginPeakDay = 20261218;
    f.StartBalance = 1'000'000;
    f.EndBalance = 1'001'200;
    f.NetProfit = 1'200;
    f.ReturnRate = 0.0012;
    f.MaxDrawdown = 26'000;
    f.MaxDrawdownRate = 26'000 / 1'012'400.0;
    f.Volatility = 0.0039;
    f.RiskAdjusted = 0.31;
    f.WinRate = 13 / 30.0;
    f.GrossProfit = 21'000;
    f.GrossLoss = 19'170;
    f.ProfitFactor = 21'000 / 19'170.0;
    f.AverageWin = 1'615.38;
    f.AverageLoss = 1'127.65;
    f.LargestLoss = -4'300;
    f.Commission = 630;
    f.CommissionShare = 0.03;
    f.MarginPeak = 74'000;
    return a;
}

std::vector<double> Values(const chart::TDrawBase* pane, int series) {
    std::vector<double> out;
    for (const auto& v : pane->Target(series)->LineValues) out.push_back(v.Value);
    return out;
}

class AssessmentWindowTest : public ClientFixture {};

TEST_F(AssessmentWindowTest, DrawsTheCurveTheDrawdownAndTheFigures) {
    TfrmAssessment window(*api);
    window.resize(1000, 560);
    window.show();
    window.ShowAssessment(ThreeWeeks());

    EXPECT_EQ(window.FigureText(QStringLiteral("净利润")), QStringLiteral("1200.00"));
    EXPECT_EQ(window.FigureText(QStringLiteral("最大回撤")), QStringLiteral("26000.00"));
    EXPECT_EQ(window.FigureText(QStringLiteral("回撤比例")), QStringLiteral("2.57%"));
    EXPECT_EQ(window.FigureText(QStringLiteral("回撤区间")), QStringLiteral("20261202 → 20261215"));
    EXPECT_EQ(window.FigureText(QStringLiteral("胜率")), QStringLiteral("43.33%"));
    EXPECT_EQ(window.FigureText(QStringLiteral("净出入金")), QStringLiteral("0.00"));
    EXPECT_EQ(window.FigureText(QStringLiteral("保证金峰值")),
              QStringLiteral("74000.00 (20261218)"));
    EXPECT_EQ(window.LabelStatus->text(), QStringLiteral("今日未结算，按最新价计算"));
    EXPECT_EQ(window.GetMainTime(0), QStringLiteral("20261130"));
    EXPECT_EQ(window.GetMainTargetValueCount(), 15);

    // The curve, the running peak and the drawdown beneath: deepest on 15
    // Dec, 26,000 below the 1,012,400 of 2 Dec.
    const auto balance = Values(window.ChartBalance, 1);
    ASSERT_EQ(balance.size(), 15u);
    EXPECT_DOUBLE_EQ(balance[2], 101.24);  // in ten thousands
    EXPECT_DOUBLE_EQ(Values(window.ChartBalance, 2)[11], 101.24);
    const auto drawdown = Values(window.ChartDrawdown, 1);
    EXPECT_EQ(drawdown[2], 0);
    EXPECT_NEAR(*std::min_element(drawdown.begin(), drawdown.end()), -26'000 / 10'124.0, 1e-9);
    EXPECT_DOUBLE_EQ(window.ChartBalance->Target(0)->RectValues[14].Open, 99.87);
    EXPECT_DOUBLE_EQ(window.ChartDrawdown->Target(0)->RectValues[11].Low, drawdown[11]);
    EXPECT_EQ(window.ChartDrawdown->Target(0)->RectValues[11].High, 0);

    // Rendered as a trader sees it; the file is there to be looked at.
    const QImage image = window.grab().toImage();
    const QString file = QDir::temp().filePath(QStringLiteral("chengling-assessment-window.png"));
    ASSERT_TRUE(image.save(file));
    std::cout << "assessment window: " << file.toStdString() << "\n";
    int yellow = 0, cyan = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            yellow += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 60;
            cyan += qRed(p) < 60 && qGreen(p) > 200 && qBlue(p) > 200;
        }
    EXPECT_GT(yellow, 200);  // the balance line
    EXPECT_GT(cyan, 2000);   // the shaded drawdown (and falling days' candles)

    // A failed query says why and keeps what was shown.
    state::TAssessment failed;
    failed.Error = "查询考核统计超时";
    window.ShowAssessment(failed);
    EXPECT_EQ(window.LabelStatus->text(), QStringLiteral("查询考核统计超时"));
    EXPECT_EQ(window.FigureText(QStringLiteral("净利润")), QStringLiteral("1200.00"));
    EXPECT_EQ(Values(window.ChartBalance, 1).size(), 15u);

    // Figures the service could not work out read as a dash.
    state::TAssessment empty;
    empty.Figures.ReturnRate = DBL_MAX;
    empty.Figures.ProfitFactor = DBL_MAX;
    window.ShowAssessment(empty);
    EXPECT_EQ(window.FigureText(QStringLiteral("收益率")), QStringLiteral("—"));
    EXPECT_EQ(window.FigureText(QStringLiteral("利润因子")), QStringLiteral("—"));
    EXPECT_EQ(window.LabelStatus->text(), QStringLiteral("没有数据"));
    EXPECT_TRUE(Values(window.ChartBalance, 1).empty());

    // A range the wrong way round is not sent.
    window.CheckAll->setChecked(false);
    window.DateFrom->setDate(QDate(2026, 12, 10));
    window.DateTo->setDate(QDate(2026, 12, 1));
    window.Query();
    EXPECT_FALSE(window.Busy());
    EXPECT_EQ(window.LabelStatus->text(), QStringLiteral("起始日晚于截止日"));
}

// The menu of the main window opens the window, which asks the service on a
// worker and shows today's row of a fresh account.
TEST_F(AssessmentWindowTest, OpensFromTheMenuAndShowsTheServicesAnswer) {
    ASSERT_TRUE(Login(Account(), "pw")) << failure;
    TfrmClient main(*env);
    QAction* open = nullptr;
    for (QAction* a : main.menuBar()->findChildren<QAction*>())
        if (a->text() == QStringLiteral("考核统计")) open = a;
    ASSERT_TRUE(open);
    open->trigger();
    auto* window = main.findChild<TfrmAssessment*>();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(WaitFor([&] { return !window->Busy(); }, 60000));
    EXPECT_EQ(window->FigureText(QStringLiteral("交易日数")), QStringLiteral("1"));
    EXPECT_EQ(window->FigureText(QStringLiteral("期初权益")), QStringLiteral("1000000.00"));
    EXPECT_EQ(window->FigureText(QStringLiteral("交易回合")), QStringLiteral("0"));
    EXPECT_EQ(window->LabelStatus->text(), QStringLiteral("今日未结算，按最新价计算"));
    EXPECT_TRUE(window->ButtonQuery->isEnabled());
}

}  // namespace
}  // namespace cl::ui::test
